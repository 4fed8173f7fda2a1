/**
 * What the Sync page reads of the server about people: the upload report (notes added but never
 * uploaded, by who added them) and the paused writes (a person's changes held back after many
 * notes were emptied at once), with their lines. Readers take the server's answers as they come
 * and drop entries they cannot read.
 */

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");
const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);
const grouped = (n: number) => n.toLocaleString("en-US");

/** One person who added notes that never reached the server. */
export interface Creator {
  name: string;
  count: number;
  /** No longer in the workspace. */
  left: boolean;
}

/** The server's upload report: {neverUploaded, creators: [{name, count, left}]}; null when nothing is missing. */
export function readUploadReport(data: unknown): { notes: number; creators: Creator[] } | null {
  if (!isRec(data)) return null;
  const notes = count(data.neverUploaded);
  if (notes === 0) return null;
  const creators = (Array.isArray(data.creators) ? data.creators : []).filter(isRec).map((c) => ({
    name: text(c.name),
    count: count(c.count),
    left: c.left === true,
  }));
  return { notes, creators };
}

const creatorName = (c: Creator) => (c.left ? "someone no longer in the workspace" : c.name || "a member");

/** The upload report's line: how many notes never reached the server and who can finish them. */
export function uploadReportLine(report: { notes: number; creators: Creator[] }): string {
  const { notes, creators } = report;
  const one = notes === 1;
  const shown = creators.slice(0, 3).map((c) => (one ? creatorName(c) : `${creatorName(c)} ${grouped(c.count)}`));
  const names = shown.join(", ") + (creators.length > 3 ? " and others" : "");
  const computers = creators.length > 1 ? "computers" : "computer";
  return (
    `${grouped(notes)} ${one ? "note" : "notes"} in this channel never reached the server, so teammates see ${one ? "it" : "them"} as empty. ` +
    `${one ? "Its" : "Their"} text is still on the ${computers} that added ${one ? "it" : "them"}${names === "" ? "" : ` (${names})`}: opening Tavlen there finishes the upload.`
  );
}

/** A person whose changes to the channel the server holds back. */
export interface PausedWrite {
  /** Who the pause is for: the id the release takes. */
  userId: string;
  name: string;
  left: boolean;
  /** Unix ms when the pause ends. */
  until: number;
  emptied: number;
}

/** The server's paused writes: [{userId, name, left, until, emptied}]; entries without a person are dropped. */
export function readPausedWrites(list: readonly unknown[]): PausedWrite[] {
  return list.filter(isRec).flatMap((p) => {
    const userId = text(p.userId);
    const until = typeof p.until === "number" ? p.until : Date.parse(text(p.until));
    if (userId === "" || !Number.isFinite(until)) return [];
    return [{ userId, name: text(p.name), left: p.left === true, until, emptied: count(p.emptied) }];
  });
}

const clock = (at: number) => {
  const d = new Date(at);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
};

/** The line of one paused person. */
export function pausedLine(p: PausedWrite): string {
  const whose = p.left
    ? "the computer of someone no longer in the workspace"
    : `${p.name === "" ? "a member" : p.name}'s computer`;
  return `Changes from ${whose} to this channel are paused until ${clock(p.until)}: ${grouped(p.emptied)} notes were emptied within a minute, which looks like a broken copy rather than editing.`;
}
