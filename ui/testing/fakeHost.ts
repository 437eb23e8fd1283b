// A scripted desktop host for the guitar input's unit tests: records every
// command, answers from a table, and lets a test push events down the
// channel of the running input.
export interface FakeHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  answers: Record<string, (args: Record<string, unknown>) => unknown>;
  /** Sends an event to the handler of the newest channel, or of the given one (0 = the first). */
  emit(event: unknown, channel?: number): void;
  install(): void;
}

export function fakeHost(): FakeHost {
  const handlers: ((m: unknown) => void)[] = [];
  const host: FakeHost = {
    calls: [],
    answers: {},
    emit(event, channel = handlers.length - 1) {
      handlers[channel]?.(event);
    },
    install() {
      (window as unknown as { __QUORVALIN__: unknown }).__QUORVALIN__ = {
        invoke: (cmd: string, args: Record<string, unknown> = {}) => {
          host.calls.push({ cmd, args });
          const answer = host.answers[cmd];
          try {
            return Promise.resolve(answer ? answer(args) : null);
          } catch (e) {
            return Promise.reject(e);
          }
        },
        listen: () => () => {},
        channel: (handler: (m: unknown) => void) => {
          handlers.push(handler);
          const id = handlers.length;
          return { __channel: id, close() {} };
        },
      };
    },
  };
  return host;
}
