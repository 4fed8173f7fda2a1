#!/usr/bin/env node
// Build step: packs the application configuration (config/app.json), the window icon and the built
// front-end (frontend/dist) into the executable. Every front-end file is compressed as one brotli
// stream; the streams are written back to back into one blob that the generated source includes
// with .incbin, beside a table sorted by request path. The SHA-256 sources of the inline scripts of
// every HTML file go into the table too, for the page's content security policy.
//
//   node scripts/pack-assets.mjs --config config/app.json --dist frontend/dist --out <folder> [--version V]
//
// A missing dist folder gives an empty table and a warning, so the host still builds.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

function argument(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`pack-assets: missing ${name}`);
    process.exit(2);
  }
  return process.argv[at + 1];
}

const configPath = resolve(argument("--config"));
const dist = resolve(argument("--dist"));
const out = resolve(argument("--out"));
mkdirSync(out, { recursive: true });

const CONTENT_TYPES = {
  html: "text/html; charset=utf-8",
  js: "text/javascript; charset=utf-8",
  mjs: "text/javascript; charset=utf-8",
  css: "text/css; charset=utf-8",
  json: "application/json",
  map: "application/json",
  svg: "image/svg+xml",
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  avif: "image/avif",
  ico: "image/x-icon",
  woff: "font/woff",
  woff2: "font/woff2",
  ttf: "font/ttf",
  otf: "font/otf",
  txt: "text/plain; charset=utf-8",
  md: "text/markdown; charset=utf-8",
  wasm: "application/wasm",
  zip: "application/zip",
};
const TEXT_KINDS = new Set(["html", "js", "mjs", "css", "json", "map", "svg", "txt", "md"]);

function walk(folder) {
  const files = [];
  const stack = [folder];
  while (stack.length > 0) {
    const current = stack.pop();
    for (const entry of readdirSync(current, { withFileTypes: true })) {
      const full = join(current, entry.name);
      if (entry.isDirectory()) stack.push(full);
      else if (entry.isFile()) files.push(full);
    }
  }
  return files;
}

function extensionOf(path) {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

// Hash sources of the classic inline scripts of an HTML text (scripts with a src attribute are files).
function inlineScriptHashes(html) {
  const hashes = [];
  const pattern = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  for (const match of html.matchAll(pattern)) {
    if (/\bsrc\s*=/i.test(match[1]) || match[2].length === 0) continue;
    hashes.push(`'sha256-${createHash("sha256").update(match[2], "utf8").digest("base64")}'`);
  }
  return hashes;
}

// A C++ narrow string literal holding exactly these bytes.
function cxxString(text) {
  const bytes = Buffer.from(text, "utf8");
  let body = "";
  for (const b of bytes) {
    if (b === 0x22) body += '\\"';
    else if (b === 0x5c) body += "\\\\";
    else if (b === 0x3f) body += "\\?"; // no trigraphs
    else if (b >= 0x20 && b < 0x7f) body += String.fromCharCode(b);
    else body += "\\" + b.toString(8).padStart(3, "0");
  }
  return `"${body}"`;
}
const sv = (text) => `std::string_view{${cxxString(text)}, ${Buffer.byteLength(text, "utf8")}}`;

const config = JSON.parse(readFileSync(configPath, "utf8"));
// A build may name another version than the configuration's (a release stamps its own).
if (process.argv.includes("--version")) config.version = argument("--version");
const chunks = [];
const entries = [];
const scriptHashes = [];
let offset = 0;

// The program ships the smallest files brotli makes (11); a tree built only to run tests may ask
// for a quicker pack (`--quality 4` packs in a tenth of the time), which reads back the same.
const quality = process.argv.includes("--quality") ? Number(argument("--quality")) : 11;
if (!Number.isInteger(quality) || quality < 0 || quality > 11) {
  console.error("pack-assets: --quality takes a whole number from 0 to 11");
  process.exit(2);
}

function pack(bytes, kind) {
  const compressed = brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: quality,
      [constants.BROTLI_PARAM_MODE]: TEXT_KINDS.has(kind) ? constants.BROTLI_MODE_TEXT : constants.BROTLI_MODE_GENERIC,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  const at = offset;
  chunks.push(compressed);
  offset += compressed.length;
  return { offset: at, compressedSize: compressed.length, size: bytes.length };
}

if (existsSync(join(dist, "index.html"))) {
  for (const file of walk(dist)) {
    const path = "/" + relative(dist, file).split(sep).join("/");
    const kind = extensionOf(path);
    const bytes = readFileSync(file);
    if (kind === "html") {
      for (const hash of inlineScriptHashes(bytes.toString("utf8"))) {
        if (!scriptHashes.includes(hash)) scriptHashes.push(hash);
      }
    }
    entries.push({ path, type: CONTENT_TYPES[kind] ?? "application/octet-stream", ...pack(bytes, kind) });
  }
} else {
  console.warn(`pack-assets: ${dist} holds no index.html; the embedded page table is empty (run \`make frontend\`)`);
}
// Byte order of the UTF-8 paths, the order the host's binary search expects.
entries.sort((a, b) => Buffer.compare(Buffer.from(a.path), Buffer.from(b.path)));

const iconBytes = readFileSync(join(dirname(configPath), config.bundle.windowIcon));
const icon = pack(iconBytes, "png");

const blobPath = join(out, "asset_blob.bin");
const blob = Buffer.concat(chunks);
if (!existsSync(blobPath) || !readFileSync(blobPath).equals(blob)) writeFileSync(blobPath, blob);

const csp = config.security.csp;
const list = (items) => (items.length === 0 ? "" : items.map(sv).join(",\n    ") + ",");
const lines = [];
lines.push("// Generated by scripts/pack-assets.mjs from config/app.json and frontend/dist. Do not edit.");
lines.push('#include "shell/generated_data.h"');
lines.push("");
lines.push("__asm__(");
lines.push('    ".section .rodata\\n"');
lines.push('    ".balign 16\\n"');
lines.push('    ".globl tavlen_asset_blob\\n"');
lines.push('    "tavlen_asset_blob:\\n"');
lines.push(`    ".incbin " ${cxxString(JSON.stringify(blobPath))} "\\n"`);
lines.push('    ".byte 0\\n"');
lines.push('    ".previous\\n");');
lines.push('extern "C" const unsigned char tavlen_asset_blob[];');
lines.push("");
lines.push("namespace tavlen::shell::generated {");
lines.push("namespace {");
lines.push("constexpr std::string_view kCspSources[] = {");
lines.push("    " + list(csp.flatMap(([, ...sources]) => sources)));
lines.push("};");
let at = 0;
lines.push("constexpr CspDirective kCspDirectives[] = {");
for (const [name, ...sources] of csp) {
  lines.push(`    {${sv(name)}, std::span<const std::string_view>(kCspSources + ${at}, ${sources.length})},`);
  at += sources.length;
}
lines.push("};");
lines.push(`constexpr std::string_view kSchemeList[] = {${list(config.plugins["deep-link"].desktop.schemes)}};`);
lines.push(`constexpr std::string_view kEndpointList[] = {${list(config.plugins.updater.endpoints)}};`);
lines.push(`constexpr std::string_view kIconList[] = {${list(config.bundle.icons)}};`);
lines.push("constexpr std::string_view kPermissionList[] = {");
lines.push("    " + list(config.permissions.main));
lines.push("};");
lines.push("constexpr std::string_view kScriptHashList[] = {");
lines.push("    " + (scriptHashes.length === 0 ? "std::string_view{}," : list(scriptHashes)));
lines.push("};");
lines.push("constexpr AssetEntry kAssetList[] = {");
for (const e of entries) {
  lines.push(`    {${sv(e.path)}, ${sv(e.type)}, ${e.offset}u, ${e.compressedSize}u, ${e.size}u},`);
}
if (entries.length === 0) lines.push("    {},");
lines.push("};");
lines.push("}  // namespace");
lines.push("");
const w = config.window;
lines.push(`const std::string_view kProductName = ${sv(config.productName)};`);
lines.push(`const std::string_view kVersion = ${sv(config.version)};`);
lines.push(`const std::string_view kIdentifier = ${sv(config.identifier)};`);
lines.push(
  `const WindowConstants kWindow = {${sv(w.label)}, ${sv(w.content)}, ${sv(w.title)}, ${w.width}, ${w.height}, ` +
    `${w.minWidth}, ${w.minHeight}, ${w.visible}, ${w.decorations}, ${w.transparent}, ${w.dragDrop}};`,
);
lines.push(`const std::string_view kDevUrl = ${sv(config.frontend.devUrl)};`);
lines.push(`const std::span<const CspDirective> kCsp{kCspDirectives};`);
lines.push(`const std::span<const std::string_view> kIcons{kIconList};`);
lines.push(`const std::string_view kPublisher = ${sv(config.bundle.publisher)};`);
lines.push(`const std::string_view kShortDescription = ${sv(config.bundle.shortDescription)};`);
lines.push(`const std::span<const std::string_view> kDeepLinkSchemes{kSchemeList};`);
lines.push(`const std::span<const std::string_view> kUpdaterEndpoints{kEndpointList};`);
lines.push(`const std::string_view kUpdaterPubkey = ${sv(config.plugins.updater.pubkey)};`);
lines.push(`const std::span<const std::string_view> kPermissions{kPermissionList};`);
lines.push(`const std::span<const std::string_view> kScriptHashes{kScriptHashList, ${scriptHashes.length}};`);
lines.push(`const std::span<const AssetEntry> kAssets{kAssetList, ${entries.length}};`);
lines.push(`const std::span<const unsigned char> kAssetBlob{tavlen_asset_blob, ${offset}};`);
lines.push(`const AssetEntry kWindowIcon = {${sv(config.bundle.windowIcon)}, ${sv("image/png")}, ${icon.offset}u, ${icon.compressedSize}u, ${icon.size}u};`);
lines.push("");
lines.push("}  // namespace tavlen::shell::generated");
lines.push("");

const source = lines.join("\n");
const target = join(out, "asset_table_data.cpp");
// Leave the file alone when nothing changed, so the build does not recompile it.
if (!existsSync(target) || readFileSync(target, "utf8") !== source) writeFileSync(target, source);
