/**
 * The channel sync session's lifecycle as one state machine. Its phases and the events that move
 * between them are written here once; the session takes an event where it happens and reads the
 * phase everywhere else, instead of keeping one flag per question.
 *
 *            start              primed
 *   idle ───────────▶ starting ───────▶ primed
 *                        │                │
 *                        │ reconciled     │ reconciled
 *                        ▼                ▼
 *                     enabled ◀───────────┘
 *                        │
 *                        │ live
 *                        ▼
 *                      live
 *
 *   idle | starting | primed | enabled | live ──halt──▶ stopped (final: a session starts once)
 *
 * - idle: made, not started.
 * - starting: the scope is open and the local record is being primed; nothing syncs yet.
 * - primed: the local record is loaded: notes are mapped and the socket may open; nothing is sent.
 * - enabled: the registry's first answer came: content moves both ways and disk changes are taken.
 * - live: the socket said synced and the registry was pulled once: removals held since the start
 *   are judged from now on.
 * - stopped: halted; every later event is refused, and a step that finds the session stopped ends.
 *
 * The socket's own status (connecting, synced, offline while it reconnects) is the connection's
 * and moves no phase: a live channel that reconnects stays live.
 */

export type SessionPhase = "idle" | "starting" | "primed" | "enabled" | "live" | "stopped";
export type SessionEvent = "start" | "primed" | "reconciled" | "live" | "halt";

/** Every transition: the phase an event leads to from each phase; an event missing is refused. */
const TRANSITIONS: { readonly [P in SessionPhase]: { readonly [E in SessionEvent]?: SessionPhase } } = {
  idle: { start: "starting", halt: "stopped" },
  starting: { primed: "primed", reconciled: "enabled", halt: "stopped" },
  primed: { reconciled: "enabled", halt: "stopped" },
  enabled: { live: "live", halt: "stopped" },
  live: { halt: "stopped" },
  stopped: { halt: "stopped" },
};

/** The phase of one session; not shared, no locks. */
export class SessionLifecycle {
  private current: SessionPhase = "idle";

  /** True when the phase is one of `phases`. */
  is(...phases: SessionPhase[]): boolean {
    return phases.includes(this.current);
  }

  /** Takes `event`: true when the table moves the phase on it, false (nothing changes) when not. */
  take(event: SessionEvent): boolean {
    const next = TRANSITIONS[this.current][event];
    if (next === undefined) return false;
    this.current = next;
    return true;
  }
}
