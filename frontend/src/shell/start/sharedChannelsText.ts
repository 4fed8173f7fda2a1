/** The words of the channels shared with the user: each row's line and the download button. */
import type { DownloadChannel } from "../../store/flowPromptTypes";

/** A channel of the download offer, as far as its words go. */
export type OfferedChannel = Pick<
  DownloadChannel,
  "name" | "path" | "ticked" | "link" | "outside" | "access" | "refused"
>;

const channels = (n: number) => (n === 1 ? "1 channel" : `${n} channels`);

/** The button: "Download", "Download <n channels>", "Link <n channels>" or "Download <d> and link <l>". */
export function downloadLabel(list: readonly OfferedChannel[]): string {
  const ticked = list.filter((c) => c.ticked && c.refused === null);
  const linked = ticked.filter((c) => c.link).length;
  const made = ticked.length - linked;
  if (ticked.length === 0) return "Download";
  if (linked === 0) return `Download ${channels(made)}`;
  if (made === 0) return `Link ${channels(linked)}`;
  return `Download ${made} and link ${linked}`;
}

/** A row's line: the refusal, or its access and where it already is, else "Downloads here". */
export function channelLine(c: OfferedChannel, accessLabel: (access: string) => string): string {
  if (c.refused !== null) return c.refused;
  const parts = [accessLabel(c.access)].filter((p) => p !== "");
  if (c.link)
    parts.push(
      c.outside
        ? `Already on this computer at ${c.path}, outside the workspace's folder: linked where it is, not downloaded`
        : `Already on this computer at ${c.path}: linked, not downloaded`,
    );
  return parts.length > 0 ? parts.join(" · ") : "Downloads here";
}
