import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { openUrl } from "../../native/shellHelpers";
import {
  guideAddress,
  walkthroughPlacement,
  walkthroughSteps,
  type Box,
  type WalkthroughStep,
} from "../../rules/walkthrough";
import { pageWalkthrough } from "../../store/firstChannel";
import type { Walkthrough as Schedule, WalkthroughState } from "../../store/walkthrough";
import { modalOpen } from "../keys/focusHold";
import { platformOf } from "../common/platform";
import { useApp } from "../common/storeContext";
import "../../styles/guidance.css";

const OPEN_MENU = '[role="menu"], .profile-popover';

/** The target's box, taking in its open menu while it is expanded. */
function targetBox(target: Element): Box {
  const own = target.getBoundingClientRect();
  const expanded = target.matches('[aria-expanded="true"]') || target.querySelector('[aria-expanded="true"]') !== null;
  const menu = expanded ? document.querySelector(OPEN_MENU) : null;
  if (menu === null) return { left: own.left, top: own.top, width: own.width, height: own.height };
  const m = menu.getBoundingClientRect();
  const left = Math.min(own.left, m.left);
  const top = Math.min(own.top, m.top);
  return {
    left,
    top,
    width: Math.max(own.right, m.right) - left,
    height: Math.max(own.bottom, m.bottom) - top,
  };
}

const sized = (anchor: string) => {
  const el = document.querySelector(anchor);
  if (el === null) return false;
  const box = el.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
};

/** Where focus goes when the walkthrough closes and the element it came from is gone. */
function focusBack(before: HTMLElement | null) {
  if (before !== null && before.isConnected && before !== document.body) return before.focus();
  const next =
    document.querySelector<HTMLElement>("#vault-column .vault-col-tile.current") ??
    document.querySelector<HTMLElement>(".vault-col-tile") ??
    document.querySelector<HTMLElement>(".vault-column-settings");
  next?.focus();
}

/**
 * Whether a modal dialog is on the page, watched while `watch` holds, and a count of the page's
 * changes while `waiting` (for targets that come on screen after the tour is wanted).
 */
function usePageWatch(watch: boolean, waiting: boolean): { modal: boolean; looked: number } {
  const [modal, setModal] = useState(false);
  const [looked, setLooked] = useState(0);
  useEffect(() => {
    if (!watch) return;
    let frame = 0;
    const look = () => {
      setModal(modalOpen());
      if (waiting) setLooked((n) => n + 1);
    };
    look();
    const watcher = new MutationObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(look);
    });
    watcher.observe(document.body, { childList: true, subtree: true });
    return () => {
      cancelAnimationFrame(frame);
      watcher.disconnect();
    };
  }, [watch, waiting]);
  return { modal: watch && modal, looked };
}

function useSchedule(schedule: Schedule): WalkthroughState {
  const [state, setState] = useState(() => schedule.current());
  useEffect(() => schedule.subscribe(setState), [schedule]);
  return state;
}

/**
 * The guided tour of the shell: a card beside each step's target, shown when the schedule asks or
 * the tour is due, once no dialog, AI connector offer or channel-creation dialog is in the way and
 * the schedule does not hold it back. Steps whose target is not on screen are left out.
 */
export function Walkthrough({ schedule = pageWalkthrough }: { schedule?: Schedule }) {
  const state = useSchedule(schedule);
  const offer = useApp((s) => s.connectAiOffer !== null);
  const creating = useApp((s) => s.channelCreation !== null);
  const server = useApp((s) => s.serverUrl);
  const [steps, setSteps] = useState<WalkthroughStep[] | null>(null);
  const [at, setAt] = useState(0);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const card = useRef<HTMLDivElement>(null);
  const before = useRef<HTMLElement | null>(null);
  const startedFor = useRef<number | null>(null);

  const wanted = (state.open !== null || schedule.isDue()) && !state.held && !offer && !creating;
  const request = state.open?.count ?? 0;
  const { modal, looked } = usePageWatch(wanted, steps === null || startedFor.current !== request);

  // Starts the tour (again for each new request), once nothing modal is in the way.
  useEffect(() => {
    if (!wanted || modal || (steps !== null && startedFor.current === request)) return;
    const mac = platformOf(navigator.userAgent) === "macos";
    const shown = walkthroughSteps(mac).filter((s) => sized(s.anchor));
    if (shown.length === 0) return;
    startedFor.current = request;
    before.current = steps === null ? (document.activeElement as HTMLElement | null) : before.current;
    setSteps(shown);
    setAt(0);
  }, [wanted, modal, steps, request, looked]);

  // A dialog, the connector offer or a hold that comes up meanwhile hides the card until it goes.
  const step = wanted && !modal ? (steps?.[at] ?? null) : null;

  const close = useCallback(() => {
    setSteps(null);
    setPlace(null);
    schedule.finish();
    focusBack(before.current);
  }, [schedule]);

  const placeCard = useCallback(() => {
    const target = step === null ? null : document.querySelector(step.anchor);
    if (target === null || card.current === null) return;
    const box = card.current.getBoundingClientRect();
    const next = walkthroughPlacement(
      targetBox(target),
      { width: box.width, height: box.height },
      { width: window.innerWidth, height: window.innerHeight },
    );
    setPlace((was) => (was?.left === next.left && was.top === next.top ? was : next));
  }, [step]);

  useLayoutEffect(() => {
    if (step === null) return;
    const target = document.querySelector(step.anchor);
    target?.classList.add("walkthrough-target");
    placeCard();
    const watcher =
      typeof ResizeObserver === "undefined" || target === null ? null : new ResizeObserver(() => placeCard());
    if (target !== null) watcher?.observe(target);
    window.addEventListener("resize", placeCard);
    document.addEventListener("click", placeCard, true);
    document.addEventListener("keyup", placeCard, true);
    return () => {
      target?.classList.remove("walkthrough-target");
      watcher?.disconnect();
      window.removeEventListener("resize", placeCard);
      document.removeEventListener("click", placeCard, true);
      document.removeEventListener("keyup", placeCard, true);
    };
  }, [step, placeCard]);

  // The card takes focus once it is placed (hidden until then, it cannot hold focus) and whenever a
  // step leaves focus outside it (Back turns itself off on the first step), so the tour is followed
  // from the keyboard.
  const placed = place !== null;
  useEffect(() => {
    const active = document.activeElement as HTMLButtonElement | null;
    if (steps === null || !placed || (card.current?.contains(active) && !active?.disabled)) return;
    card.current?.querySelector<HTMLElement>(".walkthrough-next")?.focus();
  }, [steps, at, placed]);

  if (steps === null || step === null) return null;
  const last = at === steps.length - 1;
  const guide = guideAddress(server, "member", "finding-your-way-around");

  return (
    <div
      ref={card}
      className="walkthrough"
      role="dialog"
      aria-modal="false"
      aria-labelledby="walkthrough-title"
      aria-describedby="walkthrough-body"
      style={place === null ? { visibility: "hidden" } : { left: place.left, top: place.top }}
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.stopPropagation();
        close();
      }}
    >
      <p className="walkthrough-count muted">
        Step {at + 1} of {steps.length}
      </p>
      <h2 id="walkthrough-title">{step.title}</h2>
      <p id="walkthrough-body">{step.body}</p>
      <div className="walkthrough-actions">
        <button type="button" className="link" onClick={close}>
          Skip
        </button>
        <a
          href={guide}
          title="Opens the website: the user guide, Finding your way around"
          onClick={(event) => {
            event.preventDefault();
            void openUrl(guide).catch((error) => console.warn("[walkthrough] open the guide failed", error));
          }}
        >
          Read the user guide
        </a>
        <button type="button" disabled={at === 0} onClick={() => setAt(at - 1)}>
          Back
        </button>
        <button type="button" className="primary walkthrough-next" onClick={() => (last ? close() : setAt(at + 1))}>
          {last ? "Done" : "Next"}
        </button>
      </div>
    </div>
  );
}
