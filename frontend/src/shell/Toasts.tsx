import { useEffect, useState } from "react";
import { currentNotices, dismissNotice, onNotices } from "../store/notices";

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
        <div key={n.id} className={`toast tone-${n.tone}`} role={n.tone === "error" ? "alert" : "status"}>
          <span className="toast-dot" aria-hidden="true" />
          <span className="toast-text">{n.text}</span>
          <button type="button" aria-label="Dismiss" onClick={() => dismissNotice(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
