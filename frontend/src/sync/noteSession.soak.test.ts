// @vitest-environment node
// A soak against the sync server stand-in: two live sessions type 20 edits a second each into one
// note for SOAK_SECONDS (45 by default; the whole test is bounded to 60 s), then both clients and
// the server hold the same text, and no edit was lost.
import { afterEach, beforeEach, expect, it } from "vitest";
import { WebSocket } from "ws";
import * as Y from "yjs";
import { NoteSession } from "./noteSession";
import { standinSessionApi } from "./testing/standinApi";
import { standinWithNote, until, type StandinNote } from "./testing/standinFixture";

const SECONDS = Number(process.env.SOAK_SECONDS ?? 45);
const EDITS_PER_SECOND = 20;

let note: StandinNote;
const sessions: NoteSession[] = [];

beforeEach(async () => {
  note = await standinWithNote();
});

afterEach(async () => {
  for (const session of sessions.splice(0)) session.destroy();
  await note.standin.stop();
});

/** A small deterministic generator, so a failing run can be told apart from another. */
function generator(seed: number) {
  let state = seed;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function client(seed: number) {
  const doc = new Y.Doc();
  const session = new NoteSession({
    api: standinSessionApi(note.standin.url, note.token),
    doc,
    docId: note.docId,
    vaultId: note.vaultId,
    WebSocket,
  });
  sessions.push(session);
  const text = doc.getText("content");
  const random = generator(seed);
  const count = { inserted: 0, deleted: 0 };
  return {
    session,
    text,
    count,
    /** One edit: mostly an insertion at a random place, sometimes a deletion of one character. */
    edit() {
      if (text.length > 0 && random() < 0.2) {
        text.delete(Math.floor(random() * text.length), 1);
        count.deleted += 1;
      } else {
        text.insert(Math.floor(random() * (text.length + 1)), String.fromCharCode(97 + Math.floor(random() * 26)));
        count.inserted += 1;
      }
    },
  };
}

it(
  `two clients typing ${EDITS_PER_SECOND} edits a second each for ${SECONDS} s converge`,
  { timeout: (SECONDS + 15) * 1000 },
  async () => {
    const a = client(1);
    const b = client(2);
    await Promise.all([a.session.whenSynced(), b.session.whenSynced()]);
    // Each tick catches up with the rate, so a slow machine types as much, and typing ends on time.
    const started = Date.now();
    const edits = SECONDS * EDITS_PER_SECOND;
    let made = 0;
    await new Promise<void>((done) => {
      const timer = setInterval(() => {
        const due = Math.min(edits, Math.floor(((Date.now() - started) / 1000) * EDITS_PER_SECOND));
        for (; made < due; made++) {
          a.edit();
          b.edit();
        }
        if (made >= edits) {
          clearInterval(timer);
          done();
        }
      }, 1000 / EDITS_PER_SECOND);
    });
    await until(
      () => a.text.toString() === b.text.toString() && note.standin.docs.text(note.docId) === a.text.toString(),
      "both clients and the server to hold the same text",
      10_000,
    );
    expect(await a.session.whenFlushed()).toBe(true);
    expect(await b.session.whenFlushed()).toBe(true);
    // Every insertion is there unless deleted; two clients deleting the same character count once.
    const inserted = a.count.inserted + b.count.inserted;
    const deleted = a.count.deleted + b.count.deleted;
    expect(a.text.length).toBeGreaterThanOrEqual(inserted - deleted);
    expect(a.text.length).toBeLessThanOrEqual(inserted);
  },
);
