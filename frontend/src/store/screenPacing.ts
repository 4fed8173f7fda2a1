/**
 * The screen pacing of the channel on screen: while a large sync run reports, the updates of the
 * tree, titles, backlinks and sync indicators are held and handed to the page's pace runner, which
 * applies only the latest of each, and only while the same channel is on screen. Its held work is
 * reset with the channel. Calls the pace runner and reads the store's `vault`.
 */
import type { AppState } from "./appStateTypes";
import type { PaceRunner } from "../sync/paceRunner";
import { sameChannel } from "./channelScope";

/** The screen pacing of the channel on screen over the page's pace runner. */
export function screenPacing(get: () => AppState, pacer: PaceRunner) {
  // Screen pacing: on while a large run reports; its held work is reset with the channel.
  const pacing = {
    on: false,
    generation: 0,
    folders: new Set<string>() as Set<string> | "all",
    titles: new Map<string, string>() as Map<string, string> | "all",
    docState: {} as Record<string, unknown>,
    // The registry's map changes held: every entry anew when told so, then the paths changed since.
    docIds: { all: null as (readonly [string, string])[] | null, paths: new Map<string, string | null>() },
    heldAsked: false,
    seq: new Map<string, number>(),
  };
  function resetPacing(): void {
    pacing.on = false;
    pacing.generation += 1;
    pacing.folders = new Set();
    pacing.titles = new Map();
    pacing.docState = {};
    pacing.docIds = { all: null, paths: new Map() };
    pacing.heldAsked = false;
    // The page has one pace runner: only the screen's own held updates are dropped.
    pacer.drop((key) => key.startsWith("screen."));
  }
  /** Hands an update to the pacer under `key`; only the latest applies, and only for this channel. */
  function paced(key: string, apply: () => void): void {
    const seq = (pacing.seq.get(key) ?? 0) + 1;
    pacing.seq.set(key, seq);
    const vault = get().vault;
    const generation = pacing.generation;
    pacer.run(
      key,
      () => {
        if (pacing.seq.get(key) !== seq || generation !== pacing.generation || !sameChannel(get().vault, vault)) return;
        apply();
      },
      true,
    );
  }
  return { pacing, resetPacing, paced, pacer };
}

/** The screen pacing as the channel on screen's modules share it. */
export type ScreenPacing = ReturnType<typeof screenPacing>;
