// @vitest-environment happy-dom
// Share 4 of the corpus through every check that reads whole files (testing/corpusShares).
import { vi } from 'vitest';
import { corpusShareSuite } from '../testing/corpusShares';

vi.mock('../base/bridge', async () => (await import('../testing/fakeServices')).bridge);
vi.mock('../base/host', async () => (await import('../testing/fakeServices')).host);
vi.mock('../base/services/fs', async () => (await import('../testing/fakeServices')).fs);
vi.mock('../base/services/path', async () => (await import('../testing/fakeServices')).path);

corpusShareSuite(4);
