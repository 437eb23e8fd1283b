// Imported first by the page's script: evaluated as soon as the script is
// received and parsed, before any other module of it; the start timing line
// reports it.
performance.mark('page-parsed');
