import { defineConfig } from 'vitest/config';

// Browser tests: they start the real application in served mode and drive
// Debian's Chromium through playwright-core. The tests that use the
// companion's port 8741 ("*.netns.e2e.ts") run only inside a private network
// namespace (VELTO_IN_NETNS=1, see scripts/test-frontend), the others only
// outside one.
const inNetns = process.env.VELTO_IN_NETNS === '1';

export default defineConfig({
  test: {
    include: inNetns ? ['e2e/**/*.netns.e2e.ts'] : ['e2e/**/*.e2e.ts'],
    exclude: inNetns ? [] : ['e2e/**/*.netns.e2e.ts', '**/node_modules/**'],
    environment: 'node',
    testTimeout: 60_000,
    // Set-up starts the application and Chromium: on a machine busy with other work that alone can take a minute.
    hookTimeout: 180_000,
    fileParallelism: false,
    // A poll waits as long as an action does: on a busy machine an import or a save can take seconds, and a
    // verdict must not depend on that.
    expect: { poll: { timeout: 30_000 } },
  },
});
