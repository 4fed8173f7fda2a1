// For the store's tests on a real host: one `tavlen --serve` and one stand-in for the whole file,
// with Ada signed up on it, and a fresh local storage for every test. The fields are filled
// before the first test runs.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import { startStandin, type Standin } from "../../../tests/standin/server.mjs";
import { serveForPage, stopServed, type ServedHost } from "../native/hostForTests";
import { memoryStorage } from "../server/memoryStorage";

export interface HostAndStandin {
  standin: Standin;
  host: ServedHost;
  ada: { id: string; token: string };
}

/** Starts both around the file's tests; `ready` runs once they are up. */
export function hostAndStandin(ready?: (world: HostAndStandin) => void): HostAndStandin {
  const world = {} as HostAndStandin;
  beforeAll(async () => {
    world.standin = await startStandin();
    world.host = await serveForPage();
    const user = world.standin.state.addUser({ email: "ada@example.test", name: "Ada" });
    world.ada = { id: user.id, token: world.standin.signIn(user.email) };
    ready?.(world);
  }, 30_000);
  afterAll(async () => {
    await stopServed(world.host);
    await world.standin?.stop();
  });
  beforeEach(() => vi.stubGlobal("localStorage", memoryStorage()));
  afterEach(() => vi.unstubAllGlobals());
  return world;
}
