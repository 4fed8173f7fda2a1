/**
 * The rules that turn a channel's or a workspace's name into a folder name that every computer
 * sharing the channel can hold (Windows' rules included), and the comparisons of folder names.
 */
import { addressForm } from "../server/freeAddress";

const FORBIDDEN = new Set(["\\", "/", ":", "*", "?", '"', "<", ">", "|"]);
const isControl = (c: string) => {
  const code = c.codePointAt(0)!;
  return code <= 0x1f || code === 0x7f;
};
const DIRECTION = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;
const RESERVED = /^(con|prn|aux|nul|conin\$|conout\$|(com|lpt)[0-9¹²³])$/iu;
const MAX_BYTES = 255;
const encoder = new TextEncoder();

const bytesOf = (text: string) => encoder.encode(text).length;

/** `text` cut to at most `max` bytes of UTF-8, at a character boundary. */
function cutToBytes(text: string, max: number): string {
  let out = "";
  let size = 0;
  for (const c of text) {
    const n = bytesOf(c);
    if (size + n > max) break;
    out += c;
    size += n;
  }
  return out;
}

/** Words joined by commas, with `last` (" or ", ", and ") before the final one. */
function joinWords(words: string[], last: string): string {
  return words.length <= 1 ? words.join("") : `${words.slice(0, -1).join(", ")}${last}${words.at(-1)}`;
}

/** A folder name for a channel's name, and the sentence saying why it differs (null when it does not). */
export interface FolderName {
  name: string;
  reason: string | null;
  /** The reasons alone, in the order the rules found them. */
  reasons: string[];
}

/** The folder name the rules make of a channel's name. */
export function folderNameFor(channelName: string): FolderName {
  const input = channelName.normalize("NFC");
  const reasons: string[] = [];
  let name = "";
  const held: string[] = [];
  let control = false;
  for (const c of input) {
    if (FORBIDDEN.has(c) || isControl(c)) {
      if (isControl(c)) control = true;
      else if (!held.includes(c)) held.push(c);
      name += "-";
    } else name += c;
  }
  if (held.length > 0 || control)
    reasons.push(`can't hold ${joinWords([...held, ...(control ? ["control characters"] : [])], " or ")}`);
  const undirected = name.replace(DIRECTION, "");
  if (undirected !== name) reasons.push("can't hold characters that change the direction of text");
  name = undirected;
  if (/^ *\./u.test(name)) reasons.push("can't start with a dot");
  name = name.replace(/^[ .]+/u, "");
  const untrailed = name.replace(/[ .]+$/u, "");
  if (untrailed !== name) reasons.push("can't end with a space or a dot");
  name = untrailed;
  if (bytesOf(name) > MAX_BYTES) {
    name = cutToBytes(name, MAX_BYTES).replace(/[ .]+$/u, "");
    reasons.push(`can't be longer than ${MAX_BYTES} bytes`);
  }
  if (name === "") {
    name = "Vault";
    reasons.push("can't be empty");
  }
  const dot = name.indexOf(".");
  const part = (dot < 0 ? name : name.slice(0, dot)).replace(/ +$/u, "");
  if (RESERVED.test(part)) {
    name = cutToBytes(`${part} vault${name.slice(part.length)}`, MAX_BYTES);
    reasons.push(`can't be ${part}, which Windows keeps for itself`);
  }
  const differs = name !== input.trim();
  const reason =
    differs && reasons.length > 0
      ? `A folder's name ${joinWords(reasons, ", and ")}, so this channel's folder is called ${name}.`
      : null;
  return { name, reason, reasons: differs ? reasons : [] };
}

/** True when `name` can be a folder's name as it is. */
function isValidFolderName(name: string): boolean {
  return name !== "" && name !== "." && name !== ".." && folderNameFor(name).name === name;
}

/** Folder names compared as this computer's disks may: after NFC and in lower case. */
export const sameFolderName = (a: string, b: string) =>
  a.normalize("NFC").toLowerCase() === b.normalize("NFC").toLowerCase();

/** The folder `name` inside `parent`, with the parent's separator; refuses a name no folder can have. */
export function joinFolder(parent: string, name: string): string {
  if (!isValidFolderName(name)) throw new Error(`"${name}" is not a folder name a channel's folder can have.`);
  const sep = parent.includes("\\") && !parent.includes("/") ? "\\" : "/";
  return parent.endsWith(sep) ? `${parent}${name}` : `${parent}${sep}${name}`;
}

/** "{name} {n}", the name cut so that the whole stays within the byte limit. */
export function numberedName(name: string, n: number): string {
  const tail = ` ${n}`;
  const head = cutToBytes(name, MAX_BYTES - bytesOf(tail)).replace(/[ .]+$/u, "");
  return `${head === "" ? "Vault" : head}${tail}`;
}

/** The folder name of a workspace: made safe, and for a guest "{name} (guest)". */
export function workspaceFolderName(workspaceName: string, guest: boolean): string {
  const base = /[\p{L}\p{N}]/u.test(workspaceName) ? workspaceName : "Workspace";
  const safe = folderNameFor(base).name;
  if (!guest) return safe;
  const tail = " (guest)";
  return `${cutToBytes(safe, MAX_BYTES - bytesOf(tail)).replace(/[ .]+$/u, "")}${tail}`;
}

/** The numbers 2 to 999 with no leading zero, as a pattern. */
export const NUMBER = "([2-9]|[1-9][0-9]{1,2})";

/** `text` as a pattern that matches it literally. */
export const escapeForPattern = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** True when a folder is named after the channel: its folder name, numbered, or its address form. */
export function isNamedAfter(folderName: string, channelName: string): boolean {
  const proper = folderNameFor(channelName).name;
  if (sameFolderName(folderName, proper)) return true;
  const escaped = (text: string) => escapeForPattern(text.normalize("NFC").toLowerCase());
  const plain = folderName.normalize("NFC").toLowerCase();
  if (new RegExp(`^${escaped(proper)} ${NUMBER}$`, "u").test(plain)) return true;
  return new RegExp(`^${escaped(addressForm(channelName))}(-${NUMBER})?$`, "u").test(folderName);
}

/** The last segment of a path ("/" or "\" separated). */
export const baseNameOf = (path: string) =>
  path
    .replace(/[\\/]+$/, "")
    .split(/[\\/]/)
    .at(-1) ?? "";

/** The folder holding `path`, or null for a top folder. */
export function parentOf(path: string): string | null {
  const trimmed = path.replace(/[\\/]+$/, "");
  const at = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (at < 0) return null;
  return at === 0 ? trimmed.slice(0, 1) : trimmed.slice(0, at);
}
