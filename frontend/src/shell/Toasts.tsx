import { useEffect, useState } from "react";
import { currentNotices, dismissNotice, onNotices, type Notice } from "../bridge/notices";

/** The toast viewport: the page's notices; those with a time are removed when it runs out. */
export function Toasts() {
  const [notices, setNotices] = useState(currentNotices());
  useEffect(() => onNotices(setNotices), []);
  useEffect(() => {
    const timers = notices.filter((n) => n.ttl > 0).map((n) => setTimeout(() => dismissNotice(n.id), n.ttl));
    return () => timers.forEach(clearTimeout);
  }, [notices]);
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
