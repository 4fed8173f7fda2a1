/**
 * Making the channels of a template that makes several at once: the template is fetched for the
 * owner and split into one set of first files per channel, then each channel is made in turn
 * (or, when it is to add to a channel the owner has, only what that channel is missing is
 * written). Each channel finishes on its own: a failed one is reported on its row and the rest go
 * on; the answer is every row.
 */
import { getTemplateBundle } from "../server/endpoints";
import { splitTemplate, type SplitChannel } from "../rules/templateSplit";
import { boundFolders } from "./boundFolders";
import { clientOf, messageOf, serverOf, type FolderWork } from "./folderWork";
import type { MakingActions } from "./making";
import { addTemplateToChannel } from "./templateAdding";

/** What the several-channel maker is asked to make. */
export interface MultiChannelRequest {
  templateId: string;
  owner: { id: string; name: string };
  declined: string[];
  leaveOut: string[];
  names: Record<string, string>;
  /** Each channel's folder, by channel id. */
  places: Record<string, string>;
  /** Channels that add to an existing channel, by channel id. */
  use: Record<string, string>;
  /** Only these ids, when retrying. */
  only?: string[];
}

/** One channel's row of a making run. */
export interface MadeChannelRow {
  id: string;
  name: string;
  state: "waiting" | "running" | "done" | "failed";
  note?: string | null;
  why?: string | null;
}

export interface MultiChannelActions {
  makeMultiChannel(request: MultiChannelRequest, onRow: (row: MadeChannelRow) => void): Promise<MadeChannelRow[]>;
}

const SIGN_IN_FIRST = "Sign in first, then make the channels.";

/** The day as YYYY-MM-DD on this computer's clock. */
function today(now = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

export function multiChannelActions(
  w: FolderWork,
  make: () => Pick<MakingActions, "createVaultFromChoice">,
): MultiChannelActions {
  const signedIn = () => w.get().authStatus === "signed-in" && w.accounts.activeAccount() !== undefined;

  async function ready(request: MultiChannelRequest): Promise<SplitChannel[]> {
    if (!signedIn()) throw new Error(SIGN_IN_FIRST);
    const reachable = await w.accounts
      .activeAccount()!
      .client.health()
      .then(
        () => true,
        () => false,
      );
    if (!reachable) throw new Error("You are offline. Nothing was moved. Try again when you are back online.");
    try {
      const bundle = await getTemplateBundle(clientOf(w), request.templateId, request.owner.id);
      return splitTemplate(bundle, {
        ownerName: request.owner.name,
        created: today(),
        declined: request.declined,
        names: request.names,
        leaveOut: request.leaveOut,
      });
    } catch (error) {
      throw new Error(`The template could not be made ready, so no channel was made. ${messageOf(error)}`, {
        cause: error,
      });
    }
  }

  async function makeOne(
    request: MultiChannelRequest,
    { channel, vault }: SplitChannel,
    offerAi: boolean,
  ): Promise<MadeChannelRow> {
    const row = { id: channel.id, name: channel.name };
    if (!signedIn()) return { ...row, state: "failed", why: SIGN_IN_FIRST };
    const existing = request.use[channel.id];
    if (existing !== undefined) {
      const folder = boundFolders(serverOf(w))[existing] ?? null;
      const name = w.get().vaults.find((v) => v.id === existing)?.name ?? channel.name;
      const added = await addTemplateToChannel(name, folder, vault.files);
      return { ...row, state: "done", note: added.note };
    }
    const place = request.places[channel.id]?.trim() ?? "";
    if (place === "")
      return { ...row, state: "failed", why: `${channel.name} was not made: no place was chosen for it.` };
    const made = await make().createVaultFromChoice(
      {
        name: channel.name,
        owner: { kind: "organisation", id: request.owner.id, name: request.owner.name },
        start: { kind: "template", id: request.templateId },
        place: { path: place },
      },
      {
        seed: { files: vault.files, landing: vault.landing, ...(vault.start ? { start: vault.start } : {}) },
        settle: true,
        offerAi,
      },
    );
    return { ...row, state: "done", note: made.note };
  }

  return {
    async makeMultiChannel(request, onRow) {
      const split = await ready(request);
      const rows: MadeChannelRow[] = [];
      let offered = false;
      for (const part of split) {
        if (request.only && !request.only.includes(part.channel.id)) continue;
        onRow({ id: part.channel.id, name: part.channel.name, state: "running" });
        const offerAi = !offered && request.use[part.channel.id] === undefined;
        let row: MadeChannelRow;
        try {
          row = await makeOne(request, part, offerAi);
          if (offerAi && row.state === "done") offered = true;
        } catch (error) {
          row = { id: part.channel.id, name: part.channel.name, state: "failed", why: messageOf(error) || null };
        }
        rows.push(row);
        onRow(row);
      }
      return rows;
    },
  };
}
