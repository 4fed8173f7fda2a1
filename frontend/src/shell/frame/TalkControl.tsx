/**
 * The talk control in the main header: press and hold (the primary pointer button, Space or
 * Enter) to talk to everyone on the channel on screen. Letting go, any pointer up or cancel, the
 * window losing focus, the page being hidden and unmounting all stop talking. Beside it, a note
 * says who is talking, or shows a voice error for 4 seconds.
 */
import { useCallback, useEffect, useRef, type CSSProperties, type KeyboardEvent } from "react";
import { channelIdOnScreen } from "../../store/serverScope";
import { talkControlShown, talkKey, talkLabel, talkNote } from "./talkControl";
import { useApp, useAppStore } from "../common/storeContext";

const ERROR_MS = 4000;

export function TalkControl() {
  const store = useAppStore();
  const shown = useApp((s) => {
    const id = channelIdOnScreen(s);
    const listed = id === null ? undefined : s.vaults.find((v) => v.id === id);
    const org = listed === undefined ? undefined : s.organizations.find((o) => o.id === listed.orgId);
    return talkControlShown({ listed: listed ?? null, role: typeof org?.role === "string" ? org.role : null });
  });
  const broadcasting = useApp((s) => s.broadcasting);
  const speakers = useApp((s) => s.voiceSpeakers);
  const voiceError = useApp((s) => s.voiceError);
  const held = useRef(false);

  const press = useCallback(() => {
    if (held.current) return;
    held.current = true;
    void store.getState().startBroadcast();
  }, [store]);
  const release = useCallback(() => {
    if (!held.current) return;
    held.current = false;
    void store.getState().stopBroadcast();
  }, [store]);

  useEffect(() => {
    const hidden = () => document.visibilityState === "hidden" && release();
    window.addEventListener("pointerup", release);
    window.addEventListener("pointercancel", release);
    window.addEventListener("blur", release);
    document.addEventListener("visibilitychange", hidden);
    return () => {
      window.removeEventListener("pointerup", release);
      window.removeEventListener("pointercancel", release);
      window.removeEventListener("blur", release);
      document.removeEventListener("visibilitychange", hidden);
      release();
    };
  }, [release]);

  useEffect(() => {
    if (voiceError === null) return;
    const timer = setTimeout(() => store.getState().clearVoiceError(), ERROR_MS);
    return () => clearTimeout(timer);
  }, [store, voiceError]);

  if (!shown) return null;
  const note = talkNote(speakers);
  const receiving = speakers.length > 0;
  const onKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    const action = talkKey(event);
    if (action === null) return;
    event.preventDefault();
    if (action === "press") press();
    else if (action === "release") release();
  };
  return (
    <div className="talk-control">
      <button
        type="button"
        className={`talk-button${broadcasting ? " live" : ""}${receiving ? " receiving" : ""}`}
        title="Press and hold to talk"
        aria-label={talkLabel(speakers)}
        aria-pressed={broadcasting}
        onPointerDown={(event) => {
          if (event.button !== 0 || !event.isPrimary) return;
          event.preventDefault();
          press();
        }}
        onPointerUp={release}
        onPointerCancel={release}
        onKeyDown={onKey}
        onKeyUp={onKey}
      >
        <MicGlyph />
      </button>
      {voiceError !== null ? (
        <span className="talk-note talk-error" role="alert">
          {voiceError}
        </span>
      ) : note !== null ? (
        <span className="talk-note" role="status" style={{ "--talk-colour": note.color } as CSSProperties}>
          {note.text}
        </span>
      ) : null}
    </div>
  );
}

function MicGlyph() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <rect x="5.5" y="1.5" width="5" height="8.5" rx="2.5" fill="currentColor" />
      <path
        d="M3.5 7.5a4.5 4.5 0 0 0 9 0M8 12v2.5"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.4"
        strokeLinecap="round"
      />
    </svg>
  );
}
