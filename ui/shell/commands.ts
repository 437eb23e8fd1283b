// The command registry as the rest of the page uses it: the ordered table,
// lookup by id and the one way keys, toolbar and context menu run a command.
export { commands } from './commandTable';
export { type Command, commandById, isToggle, runAction, runCommand } from './commandKit';
