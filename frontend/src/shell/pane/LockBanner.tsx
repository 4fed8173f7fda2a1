import { LOCK_TEXTS, lockClass, type LockReason } from "./lockBanner";

/** The banner over a note that cannot be edited, saying why. */
export function LockBanner({ reason }: { reason: LockReason }) {
  const { title, sub } = LOCK_TEXTS[reason];
  const icon = reason === "arriving" ? "↻" : reason === "unreachable" ? "☁̸" : "🔒";
  return (
    <div className={`editor-lockbanner ${lockClass(reason)}`} role="status">
      <span className="editor-lockbanner-icon" aria-hidden="true">
        {icon}
      </span>
      <div>
        <strong>{title}</strong>
        <div className="editor-lockbanner-sub">{sub}</div>
      </div>
    </div>
  );
}
