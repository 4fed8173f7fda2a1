/**
 * Names of conflict copies: a file set aside beside the one the server holds, named
 * "<stem> (conflict copy YYYY-MM-DD HH.MM.SS[ k])<extension>" in local time.
 */

const two = (n: number) => String(n).padStart(2, "0");
const byteLength = (text: string) => new TextEncoder().encode(text).length;

/** The label for a copy made at `when`, in local time. */
function conflictCopyLabel(when: Date): string {
  const date = `${when.getFullYear()}-${two(when.getMonth() + 1)}-${two(when.getDate())}`;
  return `conflict copy ${date} ${two(when.getHours())}.${two(when.getMinutes())}.${two(when.getSeconds())}`;
}

/**
 * The path of a conflict copy of `path` made at `when`, the first one `taken` does not refuse; the
 * stem is shortened by whole characters so that the name stays within 255 UTF-8 bytes.
 */
export function conflictCopyPath(path: string, when: Date, taken: (candidate: string) => boolean): string {
  return labelledCopyPath(path, conflictCopyLabel(when), taken);
}

/**
 * The path of a copy of `path` named "<stem> (<label>[ k])<extension>" beside it, the first one
 * `taken` does not refuse, within 255 UTF-8 bytes as above.
 */
export function labelledCopyPath(path: string, label: string, taken: (candidate: string) => boolean): string {
  const cut = path.lastIndexOf("/");
  const folder = cut < 0 ? "" : path.slice(0, cut + 1);
  const name = path.slice(cut + 1);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : "";
  for (let k = 1; ; k++) {
    const suffix = ` (${label}${k === 1 ? "" : ` ${k}`})${extension}`;
    const chars = [...stem];
    while (chars.length > 0 && byteLength(chars.join("") + suffix) > 255) chars.pop();
    const candidate = `${folder}${chars.join("")}${suffix}`;
    if (!taken(candidate)) return candidate;
  }
}

const PATTERN = / \(conflict copy \d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}(?: \d+)?\)(?:\.[^./]*)?$/;

/** True when the file name of `path` is a conflict copy's. */
export function isConflictCopyName(path: string): boolean {
  return PATTERN.test(path.slice(path.lastIndexOf("/") + 1));
}
