// The whole self-update in the window under Xvfb: a copy that `make package` made of the build,
// installed in a folder of the test's own, and a newer build (the same sources, built here in a
// tree beside the build with another version) served as a signed package by an HTTPS update host on
// loopback. The window finds the update at start, downloads and installs it, and restarts into the
// new version with its window shown as before, and the new version announces its release notes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { promisify } from "node:util";
import { binary, build, desktop, follow, keptChannel, launch } from "./window_support.mjs";
import { installPackage, packageBuild, startUpdateHost, testCertificates, testReleaseKey } from "./update_host.mjs";

const NEXT = "99.0.0";
const repo = resolve(dirname(new URL(import.meta.url).pathname), "../..");
const xdotool = "/usr/bin/xdotool";
const run = promisify(execFile);
const skip = (!binary && "TAVLEN_BINARY is not set") || (!existsSync(xdotool) && "no xdotool");

// The newer build: the build's sources in a tree of their own that names version NEXT. The
// compiler cache has every object but the few that name the version.
function newerBuild() {
  const tree = `${build}-next`;
  const flags = ["-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", `-DTAVLEN_VERSION=${NEXT}`, "-DTAVLEN_TESTS=OFF", "-DTAVLEN_BENCH=OFF"];
  // Paths taken relative to the checkout, as the Makefile has them, so the cache's objects are found.
  const env = { ...process.env, CCACHE_BASEDIR: repo, CCACHE_NOHASHDIR: "true" };
  // Under the lock that builds in a shared checkout take, so that no page build empties frontend/dist
  // while it is packed.
  const cmake = (args) => {
    try {
      execFileSync("flock", ["/tmp/tavlen-build.lock", "cmake", ...args], { env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    } catch (error) {
      throw new Error(`cmake ${args.join(" ")} failed:\n${`${error.stdout}${error.stderr}`.slice(-3000)}`);
    }
  };
  cmake(["-S", repo, "-B", tree, ...flags]);
  cmake(["--build", tree, "--target", "tavlen", "tavlen_window"]);
  return tree;
}

test("the window installs a newer signed build and restarts into it", { skip, timeout: 900000 }, async (t) => {
  const next = newerBuild();
  const { env, home } = await desktop(t);
  const certificates = testCertificates(home);
  const key = testReleaseKey();
  const host = await startUpdateHost(certificates);
  t.after(() => host.close());
  const current = packageBuild(home, build, key.pem);
  const newer = packageBuild(home, next, key.pem);
  assert.equal(newer.manifest.version, NEXT);
  const apps = join(home, "Apps");
  const program = installPackage(apps, current.bytes, { endpoint: `${host.base}latest.json`, pubkey: key.pubkey, caFile: certificates.caFile });
  host.offer({ version: NEXT, bytes: newer.bytes, signature: key.sign(newer.bytes), notes: `## ${NEXT}\n- **Faster** sync` });
  keptChannel(env, home, { "Welcome.md": "# Welcome\n" });

  const child = launch(t, [], env, program);
  const app = follow(child);
  // The same process runs the new program once the install is done and the page found a quiet moment.
  await app.waitFor(new RegExp(`\\[updater\\] installed v${NEXT} over v${current.manifest.version}`), 120000);
  await app.waitFor(new RegExp(`\\[updater\\] v${NEXT} runs after an update`), 120000);
  assert.equal(execFileSync(program, ["--version"], { encoding: "utf8" }).trim(), `tavlen ${NEXT}`);
  assert.equal(child.exitCode, null, "the program runs on");
  // Shown before the restart, so shown after it.
  await run(xdotool, ["search", "--sync", "--onlyvisible", "--name", "^Tavlen$"], { env });
  // The previous folder goes once the new program has started.
  assert.deepEqual(readdirSync(apps), ["tavlen"]);
});
