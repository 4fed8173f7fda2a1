/**
 * A pass's settling of the server's pictures, many at a time so that transfers overlap, listing the
 * server again while a teammate's burst of pictures goes on arriving. Calls `pictureSyncSettle` for
 * each picture and the deps' list.
 */
import { pathKey } from "./pathKey";
import type { ServerPicture } from "./pictureDecision";
import type { PictureSyncContext } from "./pictureSyncContext";
import type { Pass } from "./pictureSyncPass";
import { settle } from "./pictureSyncSettle";

/** Pictures brought down at once in a pass: more than go up, as each also waits for its write here. */
const DOWNLOADS_AT_ONCE = 16;
/** Times a pass lists the server again for pictures that arrived while it brought others down. */
const ARRIVAL_LISTS = 40;
/** The least time between two of a pass's lists, and how many times a list's own time it leaves between them. */
const LIST_GAP_MS = 150;
const LIST_GAP_FACTOR = 4;

/**
 * Brings the server's pictures into agreement a few at a time, so that transfers overlap. While
 * they come down a teammate's burst may go on adding more: the server is listed again once the
 * channel says it changed (while pictures come down or the last list found new ones), with a gap
 * between lists of at least 150 ms and four times the last list's own time, or at once when the
 * pictures listed are done and some came down; and only while fewer are waiting than are
 * transferred at once. The pictures new to this pass that meet nothing here (no record, no file
 * at their path) come down in the same pass, as they are uploaded rather than one pass later;
 * anything else new waits for the next pass, which reads the disk again. All of them join
 * `server`, so the rest of the pass counts them as listed.
 */
export function settleAll(
  c: PictureSyncContext,
  server: ServerPicture[],
  pass: Pass,
  copiesHeld: boolean,
  isPicture: (path: string) => boolean,
  lastList: { at: number; ms: number },
): Promise<void> {
  const d = c.deps;
  const queue = [...server];
  const seen = new Set(server.map((s) => s.id));
  let running = 0;
  let listing = false;
  let lists = 0;
  let downloadedAtList = pass.counts.downloaded;
  let listFoundNew = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const arrivalsOf = (listed: ServerPicture[]) => {
    const fresh = listed.filter((s) => !seen.has(s.id) && isPicture(s.path));
    listFoundNew = fresh.length > 0;
    for (const s of fresh) seen.add(s.id);
    server.push(...fresh);
    return fresh.filter((s) => {
      const key = pathKey(s.path);
      const clear = !pass.record.pictures[s.id] && !pass.taken.has(key);
      // Left to the next pass: no upload of this pass takes the path meanwhile.
      if (!clear) pass.handled.add(key);
      pass.taken.add(key);
      return clear;
    });
  };
  return new Promise<void>((done, fail) => {
    // A step that throws ends the pass once the transfers under way are over.
    let failure: { error: unknown } | null = null;
    const listAgain = () => {
      listing = true;
      lists++;
      lastList.at = Date.now();
      c.serverChangedSinceList = false;
      downloadedAtList = pass.counts.downloaded;
      d.listServer().then(
        (listed) => {
          lastList.ms = Date.now() - lastList.at;
          listing = false;
          try {
            queue.push(...arrivalsOf(listed));
          } catch (error) {
            failure ??= { error };
          }
          pump();
        },
        () => {
          // The next pass lists again.
          listing = false;
          lists = ARRIVAL_LISTS;
          pump();
        },
      );
    };
    const pump = () => {
      if (failure) {
        if (running === 0 && !listing && c.wakeArrivals === pump) {
          c.wakeArrivals = null;
          fail(failure.error);
        }
        return;
      }
      try {
        step();
      } catch (error) {
        failure = { error };
        if (timer !== null) clearTimeout(timer);
        timer = null;
        pump();
      }
    };
    const step = () => {
      const current = d.isCurrent();
      while (current && running < DOWNLOADS_AT_ONCE && queue.length > 0) {
        const s = queue.shift()!;
        running++;
        void settle(c, s, pass, copiesHeld)
          .catch(() => undefined)
          .then(() => {
            running--;
            pump();
          });
      }
      const idle = running === 0 && (queue.length === 0 || !current);
      // After a round of downloads the list follows at once, as the round kept them apart. The
      // channel's word alone lists again while pictures come down or the last list found new ones:
      // a burst of teammates' notes does not keep a pass listing.
      const roundDone = idle && pass.counts.downloaded > downloadedAtList;
      const told = c.serverChangedSinceList && (!idle || listFoundNew);
      const wanted =
        current &&
        !listing &&
        timer === null &&
        lists < ARRIVAL_LISTS &&
        queue.length < DOWNLOADS_AT_ONCE &&
        (told || roundDone);
      if (wanted) {
        const gap = Math.max(LIST_GAP_MS, LIST_GAP_FACTOR * lastList.ms);
        const wait = roundDone ? 0 : lastList.at + gap - Date.now();
        if (wait <= 0) listAgain();
        else
          timer = setTimeout(() => {
            timer = null;
            pump();
          }, wait);
      }
      if (idle && !listing && timer === null) {
        c.wakeArrivals = null;
        done();
      }
    };
    c.wakeArrivals = pump;
    pump();
  });
}
