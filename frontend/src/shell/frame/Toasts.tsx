import { useEffect, useRef, useState } from "react";
import { currentNotices, dismissNotice, onNotices, type Notice } from "../../bridge/notices";

/**
 * The toast viewport: the page's notices; those with a time are removed when it runs out, counted
 * from when each came (another notice coming, or one's text changing, does not start it again).
 */
export function Toasts() {
  const [notices, setNotices] = useState(currentNotices());
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  useEffect(() => onNotices(setNotices), []);
  useEffect(() => {
    const shown = new Set(notices.map((n) => n.id));
    for (const [id, timer] of timers.current)
      if (!shown.has(id)) {
        clearTimeout(timer);
        timers.current.delete(id);
      }
    for (const n of notices)
      if (n.ttl > 0 && !timers.current.has(n.id))
        timers.current.set(
          n.id,
          setTimeout(() => dismissNotice(n.id), n.ttl),
        );
  }, [notices]);
  useEffect(() => {
    const running = timers.current;
    return () => {
      for (const timer of running.values()) clearTimeout(timer);
      running.clear();
    };
  }, []);
  return (
    <div className="toast-viewport">
      {notices.map((n) => (
        <Toast key={n.id} notice={n} />
      ))}
    </div>
  );
}

function Toast({ notice: n }: { notice: Notice }) {
  return (
    <div className={`toast tone-${n.tone}`} role={n.tone === "error" ? "alert" : "status"}>
      <span className="toast-dot" aria-hidden="true" />
      <span className="toast-text">{n.text}</span>
      {n.link ? (
        <a className="toast-link" href={n.link.href} target="_blank" rel="noreferrer">
          {n.link.label}
        </a>
      ) : null}
      {n.action ? (
        // An action runs once: the notice goes with it.
        <button type="button" className="toast-action" onClick={() => (dismissNotice(n.id), n.action!.run())}>
          {n.action.label}
        </button>
      ) : null}
      <button type="button" className="toast-close" aria-label="Dismiss" onClick={() => dismissNotice(n.id)}>
        ×
      </button>
    </div>
  );
}
