#!/usr/bin/env node
// Builds the release archive of the program's folder, signed for the updater:
//   scripts/package.mjs --build BUILD --key KEY.pem --out FOLDER [--url BASE] [--notes FILE] [--release]
// writes into FOLDER the archive tavlen-<version>-<platform>.tar.gz (one folder "tavlen" holding
// the program, its window module and release.json), its minisign signature (.sig) and the update
// manifest latest.json that names the archive at BASE. KEY is an Ed25519 private key in PEM
// (`openssl genpkey -algorithm ed25519`), kept outside the repository. With --release (as `make
// package` runs it) a build whose map-tile contact is a placeholder is refused before anything is
// written: a release names its maker's real web address and e-mail to the tile server.
//   scripts/package.mjs --public-key KEY.pem
// prints the public key as the application configuration holds it (updater.pubkey).
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { buildContact, contactFault } from "./maker-contact.mjs";
import { publicKeyText, releaseKey, signatureText } from "./release-signing.mjs";

function option(name) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : undefined;
}
function fail(text) {
  console.error(`package: ${text}`);
  process.exit(2);
}
function keysOf(file) {
  if (!file) fail("give the signing key with --key (an Ed25519 private key in PEM)");
  try {
    return releaseKey(file);
  } catch (error) {
    fail(`${file}: ${error.message}`);
  }
}

if (process.argv.includes("--public-key")) {
  console.log(publicKeyText(keysOf(option("--public-key"))));
  process.exit(0);
}

const build = resolve(option("--build") ?? "build");
if (process.argv.includes("--release")) {
  const fault = contactFault(buildContact(build));
  if (fault)
    fail(`a release must name its maker's real contact to the map tile server, and ${fault}; ` +
      "build it with MAKER_SITE=https://... MAKER_EMAIL=... (make package KEY=... MAKER_SITE=... MAKER_EMAIL=...)");
}
const out = resolve(option("--out") ?? "package");
const keys = keysOf(option("--key"));
const said = execFileSync(join(build, "tavlen"), ["--version"], { encoding: "utf8" }).trim();
const version = said.replace(/^tavlen /, "");
if (!/^\d+\.\d+(\.\d+)?/.test(version)) fail(`the program names no version: ${said}`);
const arch = { x64: "x86_64", arm64: "aarch64" }[process.arch] ?? process.arch;
const platform = `linux-${arch}`;

const stage = mkdtempSync(join(tmpdir(), "tavlen-package-"));
try {
  const folder = join(stage, "tavlen");
  mkdirSync(folder);
  for (const file of ["tavlen", "tavlen-window.so"]) copyFileSync(join(build, file), join(folder, file));
  writeFileSync(join(folder, "release.json"), JSON.stringify({ version, platform }) + "\n");
  mkdirSync(out, { recursive: true });
  const name = `tavlen-${version}-${platform}.tar.gz`;
  const archive = join(out, name);
  execFileSync("tar", ["--format=gnu", "--owner=0", "--group=0", "--numeric-owner", "-czf", archive, "-C", stage, "tavlen"]);
  const bytes = readFileSync(archive);
  const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${basename(archive)}`;
  const sig = signatureText(keys, bytes, trusted);
  writeFileSync(`${archive}.sig`, sig);
  const base = option("--url") ?? "https://updates.orvek.com/production/";
  const notesFile = option("--notes");
  const manifest = {
    version,
    notes: notesFile ? readFileSync(notesFile, "utf8") : "",
    pub_date: new Date().toISOString(),
    platforms: { [platform]: { url: new URL(name, base.endsWith("/") ? base : base + "/").href, signature: Buffer.from(sig).toString("base64") } },
  };
  writeFileSync(join(out, "latest.json"), JSON.stringify(manifest, null, 2) + "\n");
  console.log(`package: ${archive} (${bytes.length} bytes), signed; manifest ${join(out, "latest.json")}`);
} finally {
  rmSync(stage, { recursive: true, force: true });
}
