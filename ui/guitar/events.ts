// The input events the host sends over a listening run's channel.
export type InputEvent =
  | { kind: 'started'; device: string; sampleRate?: number; channels?: number }
  | { kind: 'level'; db: number; hz: number }
  | {
      kind: 'note';
      t: number;
      id: number;
      midi: number | null;
      power?: boolean;
      cents?: number | null;
      clarity?: number | null;
      strength?: number | null;
      level?: number | null;
    }
  | { kind: 'off'; t: number; id: number }
  | {
      kind: 'rejected';
      t: number;
      reason: 'weak' | 'sameNote' | 'unclear';
      midi?: number | null;
      clarity?: number | null;
      strength?: number | null;
      level?: number | null;
    }
  | { kind: 'error'; message: string }
  | { kind: 'ended' };

export interface DetectionSettings {
  lowMidi: number;
  highMidi: number;
  gateDb: number;
  power: string;
  pickDb: number;
  retriggerDb: number;
  clarity: number;
  dead: string;
  deadDb: number;
}
