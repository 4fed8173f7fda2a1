/**
 * The Updates page of the computer settings: the running version, read from the shell ("…" until
 * it answers). This build carries no updater, so the page says so instead of offering a check.
 */
import { useEffect, useState } from "react";
import { appVersion } from "../../../native/shellHelpers";
import { PRODUCT_NAME } from "../../product";

export default function UpdatesPage() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && typeof v === "string" && setVersion(v),
      (e: unknown) => console.warn("[settings] the version could not be read", e),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="settings-sections">
      <section className="settings-section" aria-labelledby="current-version-heading">
        <h3 id="current-version-heading">Current version</h3>
        <p className="settings-version">{version ?? "…"}</p>
      </section>
      <section className="settings-section" aria-labelledby="updates-heading">
        <h3 id="updates-heading">Updates</h3>
        <p className="settings-hint">
          This copy of {PRODUCT_NAME} does not update itself. To get a newer version, install it the way you installed
          this one.
        </p>
      </section>
    </div>
  );
}
