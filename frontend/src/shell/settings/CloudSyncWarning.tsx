import { useApp } from "../common/storeContext";

/** The warning shown when the channel's folder is kept by a cloud sync service. */
export function CloudSyncWarning() {
  const service = useApp((s) => s.cloudSync);
  if (service === null) return null;
  return (
    <p className="settings-warning">
      This channel&apos;s folder is kept by {service}. Tavlen keeps an index database inside it, and a sync service
      copying that database while Tavlen is writing to it can damage the channel. A folder outside {service} is safer;
      Tavlen&apos;s own sync is what keeps your notes on your other computers.
    </p>
  );
}
