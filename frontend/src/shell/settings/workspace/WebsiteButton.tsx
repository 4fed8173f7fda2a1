/** A button that opens a page of the website in the browser, with the external mark and its address as the tooltip. */
import { openUrl } from "../../../native/shellHelpers";

export function WebsiteButton({ url, children, hint }: { url: string; children: string; hint?: string }) {
  return (
    <span className="settings-actions">
      <button
        type="button"
        title={`Opens in your browser: ${url}`}
        onClick={() => void openUrl(url).catch((e) => console.warn("[workspace settings] the website did not open", e))}
      >
        {children}{" "}
        <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true" fill="none" stroke="currentColor">
          <path d="M7 1h4v4M11 1 5.5 6.5M9 7.5V11H1V3h3.5" />
        </svg>
      </button>
      {hint ? <span className="settings-hint">{hint}</span> : null}
    </span>
  );
}
