// Unit-test stand-ins for the page's boundary to the host and the browser:
// dialogs, questions, whole-file read and write, and host commands. Tests
// script the answers and read back what was asked.
import type { PickedFile, SavedFile } from '../base/bridge';
import { baseName } from '../base/paths';

type Answer = 'yes' | 'no' | 'cancel';

export interface SaveCall {
  data: Uint8Array;
  defaultName: string;
  extension: string;
  path: string | null;
}

export const fake = {
  inHost: false,
  saves: [] as SaveCall[],
  /** The path the save dialog answers (null: cancelled); undefined saves as a download. */
  saveDialog: [] as (string | null)[],
  saveFailure: null as string | null,
  /** Resolves when a test lets a pending write finish. */
  writeGate: null as Promise<void> | null,
  /** Resolves when a test lets a pending read finish. */
  readGate: null as Promise<void> | null,
  errors: [] as string[],
  questions: [] as string[],
  answers: [] as (Answer | Promise<Answer>)[],
  confirms: [] as string[],
  confirmAnswers: [] as (boolean | Promise<boolean>)[],
  picks: [] as (PickedFile | null)[],
  browserPicks: [] as (File | null)[],
  disk: new Map<string, Uint8Array>(),
  writes: [] as string[],
  invoked: [] as string[],
  reset() {
    this.inHost = false;
    this.saves = [];
    this.saveDialog = [];
    this.saveFailure = null;
    this.writeGate = null;
    this.readGate = null;
    this.errors = [];
    this.questions = [];
    this.answers = [];
    this.confirms = [];
    this.confirmAnswers = [];
    this.picks = [];
    this.browserPicks = [];
    this.disk = new Map();
    this.writes = [];
    this.invoked = [];
  },
};

export const bridge = {
  get inHost() {
    return fake.inHost;
  },
  openExtensions: ['gp', 'gp3', 'gp4', 'gp5', 'gpx', 'musicxml', 'xml', 'mxl', 'capx', 'mid', 'midi'],
  async saveBytes(
    data: Uint8Array,
    defaultName: string,
    extension: string,
    path: string | null,
    writing: (name: string) => void = () => {},
  ): Promise<SavedFile | null> {
    fake.saves.push({ data, defaultName, extension, path });
    let target = path;
    if (target === null) {
      if (fake.saveDialog.length === 0) {
        if (fake.inHost) return null;
        writing(defaultName);
        return { path: null, name: defaultName };
      }
      target = fake.saveDialog.shift()!;
      if (target === null) return null;
    }
    writing(baseName(target));
    if (fake.writeGate) await fake.writeGate;
    if (fake.saveFailure) throw fake.saveFailure;
    fake.disk.set(target, data);
    return { path: target, name: baseName(target) };
  },
  async showError(text: string) {
    fake.errors.push(text);
  },
  async askSaveChanges(question: string) {
    fake.questions.push(question);
    return fake.answers.shift() ?? 'cancel';
  },
  async askConfirm(text: string) {
    fake.confirms.push(text);
    return fake.confirmAnswers.shift() ?? false;
  },
  async pickScoreFile() {
    return fake.picks.shift() ?? null;
  },
  async pickBrowserFile() {
    return fake.browserPicks.shift() ?? null;
  },
  async readScoreFile(path: string): Promise<PickedFile> {
    const data = fake.disk.get(path);
    if (!data) throw 'No such file or directory';
    return { name: baseName(path), path, data };
  },
};

export const host = {
  get inHost() {
    return fake.inHost;
  },
  async invoke(cmd: string) {
    fake.invoked.push(cmd);
    return null;
  },
  listen: () => () => {},
  channel: () => ({}),
};

export const fs = {
  async readFile(path: string) {
    if (fake.readGate) await fake.readGate;
    const data = fake.disk.get(path);
    if (!data) throw 'No such file or directory';
    return data;
  },
  async writeFile(path: string, data: Uint8Array) {
    fake.writes.push(path);
    if (fake.writeGate) await fake.writeGate;
    if (fake.saveFailure) throw fake.saveFailure;
    fake.disk.set(path, data);
  },
  async mkdir() {},
};

export const path = {
  appLocalDataDir: async () => '/data/quorvalin',
  join: async (...parts: string[]) => parts.join('/'),
};
