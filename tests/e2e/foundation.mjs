// The window serves the page from the asset table, the engine draws, the
// bridge answers commands and delivers events, under the real WebKitGTK.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { until, allLogs, check, pageShown, pageStartLine, processTree, running, sleep, startBus, startProgram, tempHome, waitFor, WebDriver, saveShot } from './lib.mjs';

export default async function foundation({ app, display, runDir, build }) {
  const home = tempHome();
  const env = { ...process.env, ...home.env, DISPLAY: display };
  const bus = await startBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;

  const wd = await WebDriver.start(app, env);
  let logDir = '';
  try {
    const shown = await pageShown(wd);
    check('the editor frame is drawn in the window', !!shown);
    await saveShot(wd, runDir, 'window-1400x900.png');
    const facts = await wd.exec(`return {
      href: location.href, secure: window.isSecureContext, title: document.title,
      host: typeof window.__QUORVALIN__, frozen: Object.isFrozen(window.__QUORVALIN__) }`);
    check('start page is index.html of the app scheme', facts.href === 'quorvalin://localhost/index.html', facts.href);
    check('secure context (the audio worklet needs it)', facts.secure === true);
    // the status bar names the score once it is drawn, a moment after the frame
    const title = await until(() => wd.exec('return document.title'), (t) => t === 'Untitled — Quorvalin', 10000);
    check('window title: the new score\'s name, then the program', title === 'Untitled — Quorvalin', title);
    check('host object present and frozen', facts.host === 'object' && facts.frozen);

    // The themes and the interface fonts come from the asset table.
    const look = await wd.execAsync(`const done = arguments[0];
      (async () => {
        await document.fonts.ready;
        const css = getComputedStyle(document.documentElement);
        const loaded = async (face) => (await document.fonts.load(face, 'Quorvalin')).filter((f) => f.status === 'loaded').length;
        const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, '') !== 'alphaTab'); // interface faces only
        const url = [...document.styleSheets].flatMap((s) => [...s.cssRules]).map((r) => r.cssText)
          .join(' ').match(/url[(]"?([^")]*ibm-plex-sans-latin-400-normal[^")]*[.]woff2)/)?.[1];
        const font = url ? await fetch(url) : null;
        done({ theme: document.documentElement.dataset.theme, control: css.getPropertyValue('--control').trim(),
               faces: faces.length, plex: await loaded('13px "IBM Plex Sans"'), mono: await loaded('500 13px "IBM Plex Mono"'),
               syne: await loaded('800 15px Syne'), fontType: font && font.headers.get('content-type'),
               fontBytes: font ? (await font.arrayBuffer()).byteLength : 0,
               body: getComputedStyle(document.body).fontFamily });
      })().catch((e) => done({ error: String(e) }));`);
    check('the house theme is applied', look.theme === 'quorvalin' && look.control === '30px', JSON.stringify(look));
    check('26 interface faces; Plex Sans, Plex Mono and Syne load from the asset table',
      look.faces === 26 && look.plex > 0 && look.mono > 0 && look.syne > 0 && look.body.includes('IBM Plex Sans'), JSON.stringify(look));
    check('a font face is served as font/woff2', look.fontType === 'font/woff2' && look.fontBytes > 1000, `${look.fontType} ${look.fontBytes}`);
    await wd.exec(`location.href = 'quorvalin://localhost/index.html?theme=ink'; return 1`);
    const ink = await waitFor(() => wd.exec(`return document.documentElement.dataset.theme === 'ink' &&
      document.querySelector('.toolbar').getBoundingClientRect().width`), 20000);
    check('a theme from the address is applied in the window (ink: toolbar column 214 px)', ink === 214, String(ink));
    await saveShot(wd, runDir, 'window-ink.png');
    await wd.exec(`location.href = 'quorvalin://localhost/index.html'; return 1`);
    await waitFor(() => wd.exec(`return location.search === '' && document.documentElement.dataset.theme === 'quorvalin'`), 20000);

    const assets = await wd.execAsync(`const done = arguments[0];
      (async () => {
        const r = await fetch('/soundfont/sonivox.sf3');
        const b = await r.arrayBuffer();
        const h = await fetch('/index.html');
        let missing = 'served';
        try { await fetch('/no/such/file.js'); } catch (e) { missing = 'refused'; }
        done({ sf3: b.byteLength, sf3Type: r.headers.get('content-type'), htmlType: h.headers.get('content-type'),
               csp: h.headers.get('content-security-policy'), missing });
      })().catch((e) => done({ error: String(e) }));`);
    check('an entry nothing asks for is served', assets.sf3 === 977208, String(assets.sf3));
    check('media types by extension', assets.htmlType?.startsWith('text/html') && assets.sf3Type === 'application/octet-stream',
      `${assets.htmlType} / ${assets.sf3Type}`);
    check('a content security policy is sent', /default-src 'self'/.test(assets.csp ?? ''), assets.csp);
    check('an unknown path is refused', assets.missing === 'refused');

    const player = await waitFor(() => wd.exec(`return !!window.__quorvalinPage && window.__quorvalinPage.appState().player.ready`), 90000);
    check('the player is ready under the policy (its worker loaded the SoundFont)', !!player);

    // The policy at work in the window: nothing inline, no eval, nothing from
    // elsewhere (a server of the test's own, which must see no request),
    // while a blob worker like the engine's still runs.
    const hits = [];
    const server = createServer((req, res) => { hits.push(req.url); res.end('window.__remote = 1;'); });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const elsewhere = `http://127.0.0.1:${server.address().port}`;
    let policy;
    try {
      policy = await wd.execAsync(`const done = arguments[arguments.length - 1];
        (async () => {
          const out = { violations: [] };
          document.addEventListener('securitypolicyviolation', (e) => out.violations.push(e.effectiveDirective));
          const inline = document.createElement('script');
          inline.textContent = 'window.__inline = 1;';
          document.body.appendChild(inline);
          try { out.eval = String(eval('1 + 1')); } catch (e) { out.eval = e.name; }
          try { out.fn = String(new Function('return 2')()); } catch (e) { out.fn = e.name; }
          try { await fetch(arguments[0] + '/fetch'); out.fetch = 'fetched'; } catch (e) { out.fetch = 'refused'; }
          out.script = await new Promise((res) => {
            const s = document.createElement('script');
            s.src = arguments[0] + '/script.js';
            s.onload = () => res('loaded'); s.onerror = () => res('refused');
            document.body.appendChild(s);
          });
          const f = document.createElement('iframe');
          f.src = arguments[0] + '/frame';
          document.body.appendChild(f);
          const url = URL.createObjectURL(new Blob(['postMessage(6 * 7)'], { type: 'text/javascript' }));
          out.worker = await new Promise((res) => {
            const w = new Worker(url);
            w.onmessage = (e) => res(e.data); w.onerror = () => res('refused');
            setTimeout(() => res('silent'), 5000);
          });
          await new Promise((r) => setTimeout(r, 1000));
          f.remove();
          out.inline = window.__inline === 1 ? 'ran' : 'refused';
          out.remote = window.__remote === 1 ? 'ran' : 'refused';
          done(out);
        })().catch((e) => done({ error: String(e) }));`, [elsewhere]);
    } finally {
      server.close();
    }
    check('inline script, eval and new Function are refused in the window',
      policy.inline === 'refused' && policy.eval === 'EvalError' && policy.fn === 'EvalError', JSON.stringify(policy));
    check('a fetch, a script and a frame from elsewhere are refused; nothing reached the server',
      policy.fetch === 'refused' && policy.script === 'refused' && policy.remote === 'refused' && hits.length === 0 &&
      ['connect-src', 'script-src-elem'].every((d) => policy.violations.includes(d)), JSON.stringify({ policy, hits }));
    check('a blob worker still runs under the policy', policy.worker === 42, String(policy.worker));

    logDir = (await wd.invoke('diag_dir')).value;
    const unknown = await wd.invoke('no_such_command', {});
    check('unknown command', !unknown.ok && unknown.error === 'Command no_such_command not found' && unknown.type === 'string',
      JSON.stringify(unknown));
    const startup = await wd.invoke('startup_file');
    check('command round trip (startup_file answers null)', startup.ok && startup.value === null, JSON.stringify(startup));
    const refused = await wd.invoke('plugin:fs|remove', { path: '/tmp/x' });
    check('a built-in command outside the table is refused', !refused.ok, JSON.stringify(refused));

    const frame = await wd.execAsync(`const done = arguments[0];
      const f = document.createElement('iframe'); document.body.appendChild(f);
      setTimeout(() => { const t = typeof f.contentWindow.__QUORVALIN__; f.remove(); done(t); }, 300);`);
    check('no host object inside frames', frame === 'undefined', frame);

    // A real message box, closed from the window manager without a button.
    await wd.exec(`window.__box = null; window.__QUORVALIN__.invoke('plugin:dialog|message',
      { title: 'Question', message: 'Save changes?', buttons: ['Save', "Don't Save", 'Cancel'] })
      .then((v) => { window.__box = v; }, (e) => { window.__box = 'error: ' + e; }); return 1`);
    const closed = await waitFor(() => {
      try { execFileSync(join(build, 'qv-close-window'), ['Question'], { env, stdio: 'ignore' }); return true; } catch { return false; }
    }, 10000, 300);
    const box = await waitFor(() => wd.exec('return window.__box'), 10000);
    check('a message box closed without a button answers "cancel"', closed && box === 'cancel', String(box));

    const size = await wd.exec('return [window.innerWidth, window.innerHeight]');
    check('the window opens at 1400 x 900', size[0] === 1400 && size[1] === 900, JSON.stringify(size));
    try { await wd.call('POST', wd.s('/window/rect'), { width: 400, height: 300 }); } catch {}
    // the window gives way as far as it lets itself
    const small = await until(() => wd.exec('return [window.innerWidth, window.innerHeight]'), (s) => s[0] < 1400 && s[1] < 900, 5000);
    check('the window cannot be made smaller than 900 x 560', small[0] >= 900 && small[1] >= 560, JSON.stringify(small));
    await saveShot(wd, runDir, 'window-900x560.png');
    await wd.exec(`location.href = 'quorvalin://localhost/index.html?theme=ink'; return 1`);
    await waitFor(() => wd.exec(`return document.documentElement.dataset.theme === 'ink'`), 20000);
    await saveShot(wd, runDir, 'window-ink-900x560.png');
    await wd.exec(`location.href = 'quorvalin://localhost/index.html'; return 1`);
    await waitFor(() => wd.exec(`return location.search === '' && document.documentElement.dataset.theme === 'quorvalin'`), 20000);

    const popup = await wd.exec(`return window.open('https://example.org/') === null`);
    check('no new window opens', popup === true);

    await wd.exec(`location.href = 'https://example.org/'; return true`);
    // a refused navigation leaves no sign: the page must still be there after a while
    await sleep(500);
    const still = await wd.exec('return location.href');
    check('navigation off the app scheme is refused', still === 'quorvalin://localhost/index.html', still);

    await saveShot(wd, runDir, 'window.png');
  } finally {
    await wd.quit();
  }

  // An exit request (SIGTERM) reaches the page as "quit-requested"; the page
  // answers with quit_app and the program ends with status 0.
  const renders = () => (allLogs(logDir).match(pageStartLine) ?? []).length;
  const before = renders();
  // the user's own EGL vendor list: the web process must get it as it was
  const vendors = '/usr/share/glvnd/egl_vendor.d/50_mesa.json';
  const run = startProgram(app, [], { ...env, __EGL_VENDOR_LIBRARY_FILENAMES: vendors });
  const shown = await waitFor(() => renders() > before, 90000);
  // The window draws in software: the host loads no GL driver, the web
  // process its own EGL display only, under the user's settings.
  const gl = (pid) => /libLLVM|_dri\.so|libGLX_mesa|libEGL_mesa/.test(readFileSync(`/proc/${pid}/maps`, 'utf8'));
  const procs = processTree(run.proc.pid).map((pid) => ({
    pid, name: readFileSync(`/proc/${pid}/comm`, 'utf8').trim(),
    env: readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0'),
  }));
  const web = procs.find((p) => p.name === 'WebKitWebProces');
  check('the host loads no GL driver', !!shown && !gl(run.proc.pid));
  check("the web process has its EGL display, under the user's list of EGL vendors",
    !!web && /libEGL_mesa/.test(readFileSync(`/proc/${web.pid}/maps`, 'utf8')) && web.env.includes(`__EGL_VENDOR_LIBRARY_FILENAMES=${vendors}`),
    web ? web.env.filter((v) => /EGL/.test(v)).join(' ') : procs.map((p) => p.name).join(' '));
  // at once: a request while the page still starts is answered once it can be
  run.proc.kill('SIGTERM');
  const end = await Promise.race([run.exited, sleep(15000).then(() => null)]);
  check('SIGTERM -> quit-requested -> quit_app -> exit status 0', end && end.code === 0 && !!shown,
    end ? JSON.stringify(end) + (end.code ? ' ' + run.log().slice(-2000) : '') : 'still running');

  if (!end) run.proc.kill('SIGKILL');
  // the web process may still be writing its caches
  await waitFor(() => procs.every((p) => !running(p.pid)), 20000, 20);
  try { home.remove(); } catch {}
}
