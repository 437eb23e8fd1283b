import { describe, expect, it } from 'vitest';
import { defaultKeymap, loadKeymap } from '../../base/keymap';
import { brightness, findRecent, folderOf, logoShade, noRecentText, recentTime, shortcutGroups } from './infoText';

function storageWith(keymap: unknown): Storage {
  const text = JSON.stringify(keymap);
  return { getItem: (k: string) => (k === 'quorvalin.keymap' ? text : null) } as unknown as Storage;
}

const byTitle = (map: Parameters<typeof shortcutGroups>[0]) =>
  Object.fromEntries(shortcutGroups(map).map((g) => [g.title, g.ids]));

describe('shortcut groups', () => {
  it('sorts the default key map into the five groups in key-map order, leaving out what matches none', () => {
    expect(byTitle(defaultKeymap)).toEqual({
      Edition: [
        'note.durShorter', 'note.durLonger', 'note.dot', 'note.triplet', 'note.rest', 'note.tieNote', 'note.tieBeat',
        'note.copyBeatToEnd', 'note.insertBeat', 'note.deleteNote', 'note.backspace', 'note.deleteBeat', 'note.stringUp',
        'note.stringDown', 'note.semitoneUp', 'note.semitoneDown', 'bar.insert', 'track.add', 'track.delete',
        'marker.insert', 'file.scoreInfo', 'track.properties', 'note.mixTable', 'note.chord', 'note.text',
      ],
      Effects: [
        'fx.hammer', 'fx.slide', 'fx.bend', 'fx.bendDialog', 'fx.harmonicDialog', 'fx.vibrato', 'fx.fadeIn', 'fx.dead',
        'fx.letRing', 'fx.grace', 'fx.ghost', 'fx.palmMute', 'fx.brushUp', 'fx.brushDown',
      ],
      Navigation: [
        'nav.right', 'nav.left', 'nav.up', 'nav.down', 'nav.barStart', 'nav.barEnd', 'nav.trackEnd', 'bar.prev',
        'bar.next', 'bar.first', 'bar.last', 'track.next', 'track.prev', 'track.last', 'track.first',
      ],
      Sound: ['sound.playStop', 'sound.speedTrainer', 'sound.recordGuitar'],
      'Misc.': [
        'edit.cut', 'edit.copy', 'edit.paste', 'file.new', 'file.open', 'file.save', 'file.print', 'file.quit', 'help.shortcuts',
        'tools.barCheck', 'view.letRing', 'edit.undo', 'edit.redo', 'edit.selectAll', 'view.zoomIn', 'view.zoomOut',
      ],
    });
  });

  it.each([
    ['an override binding tools.scales adds it to the end of Misc.', { 'tools.scales': ['KeyQ'] }, 'Misc.', 'tools.scales'],
    ['an id no command has still lands in its group', { 'fx.nothing': ['KeyQ'] }, 'Effects', 'fx.nothing'],
    ['bar.copy belongs to Edition, not to a later group', { 'bar.copy': ['KeyQ'] }, 'Edition', 'bar.copy'],
    ['marker.next goes to Navigation', { 'marker.next': ['KeyQ'] }, 'Navigation', 'marker.next'],
  ])('%s', (_name, stored, title, id) => {
    const groups = byTitle(loadKeymap(storageWith(stored)));
    expect(groups[title].at(-1)).toBe(id);
    expect(Object.values(groups).flat().filter((x) => x === id)).toHaveLength(1);
  });

  it.each([
    ['select.left', { 'select.left': ['KeyQ'] }],
    ['file.saveAs', { 'file.saveAs': ['KeyQ'] }],
    ['a stored value that is not a list', { 'tools.scales': 'KeyQ' }],
  ])('an override of %s shows nothing new', (_name, stored) => {
    const count = shortcutGroups(loadKeymap(storageWith(stored))).flatMap((g) => g.ids).length;
    expect(count).toBe(shortcutGroups(defaultKeymap).flatMap((g) => g.ids).length);
  });

  it('a rebound id keeps its place and shows the stored keys', () => {
    const map = loadKeymap(storageWith({ 'fx.slide': ['Shift+KeyQ'] }));
    expect(byTitle(map).Effects.indexOf('fx.slide')).toBe(1);
    expect(map['fx.slide']).toEqual(['Shift+KeyQ']);
  });
});

describe('logo shade', () => {
  it.each([
    ['#e8eef5', 'white'],
    ['#1b1b1b', 'black'],
    ['#f2efe8', 'white'],
    ['#10202f', 'black'],
    ['#808080', 'black'], // brightness exactly 128 is not above it
    ['#818181', 'white'],
    [' #f4e9ff', 'white'], // a computed value may keep a leading blank
    ['#zzzzzz', 'black'], // unreadable parts count as 0
    ['', 'black'],
  ])('text colour %j takes the %s logo', (colour, shade) => {
    expect(logoShade(colour)).toBe(shade);
  });

  it('weighs red, green and blue as 299, 587 and 114 thousandths', () => {
    expect([brightness('#ff0000'), brightness('#00ff00'), brightness('#0000ff')]).toEqual([76.245, 149.685, 29.07]);
  });
});

describe('recent files', () => {
  const list = [
    { path: '/home/ana/Songs/Riff.gp', name: 'Riff.gp', time: 1_700_000_000_000 },
    { path: 'C:\\Tabs\\Solo.gp5', name: 'Solo.gp5', time: 0 },
    { path: '/srv/other/riff-two.gp', name: 'riff-two.gp', time: 5 },
  ];
  it.each([
    ['', [0, 1, 2]],
    ['SONGS', [0]],
    ['riff', [0, 2]],
    ['tabs\\solo', [1]],
    ['.gp', [0, 1, 2]],
    ['missing', []],
  ])('find %j keeps entries %j in stored order', (text, kept) => {
    expect(findRecent(list, text)).toEqual(kept.map((i) => list[i]));
  });

  it.each([
    [{ path: '/home/ana/Songs/Riff.gp', name: 'Riff.gp', time: 0 }, '/home/ana/Songs/'],
    [{ path: 'C:\\Tabs\\Solo.gp5', name: 'Solo.gp5', time: 0 }, 'C:\\Tabs\\'],
    [{ path: 'bare.gp', name: 'bare.gp', time: 0 }, ''],
    // a stored name that is not the path's end: the path's own last part is taken off
    [{ path: '/a/b/c.gp', name: 'renamed.gp', time: 0 }, '/a/b/'],
  ])('the folder of %j is %j', (entry, folder) => {
    expect(folderOf(entry)).toBe(folder);
  });

  it('shows no time for an entry of the older form, the local text otherwise', () => {
    expect(recentTime(0)).toBe('');
    expect(recentTime(1_700_000_000_000)).toBe(new Date(1_700_000_000_000).toLocaleString());
  });

  it.each([['', 'No recent files.'], ['x', 'No recent files match.']])('find %j with nothing shown says %j', (find, text) => {
    expect(noRecentText(find)).toBe(text);
  });
});
