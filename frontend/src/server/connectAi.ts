// When the page offers to connect a person's own AI to the server's connector, how it tells that
// a new AI connected, and the offer's wording.
import { normaliseServerUrl } from "./serverClient";

/** An AI connector as the server lists it. */
export interface AiConnector {
  clientId: string;
  name?: string | null;
}

/** The offer the page shows for one workspace. */
export interface ConnectAiOffer {
  accountKey: string;
  serverUrl: string;
  email: string;
  orgId: string;
  workspaceName: string;
  joined: boolean;
}

type FlagStore = Pick<Storage, "getItem" | "setItem">;

/** The page's local storage, reached only inside each call, so a page without storage fails there and not here. */
export const pageFlags: FlagStore = {
  getItem: (key) => localStorage.getItem(key),
  setItem: (key, value) => localStorage.setItem(key, value),
};

/** The waiting loop asks for the connector list this often (and when the window regains focus). */
export const CONNECTOR_POLL_MS = 2_000;
/** How long the "copied" confirmation shows. */
export const COPIED_MS = 5_000;

export const CONNECT_AI_TEXT = {
  question: "List my Tavlen channels",
  planNote: "On a Claude Team or Enterprise plan, an owner adds the connector first.",
  waiting:
    "Waiting for your AI to connect. When it does, this tells you which AI it is. Then try asking it: “List my Tavlen channels.”",
  prompt: "Connect your AI so it can read and change your notes.",
} as const;

/** What the AI may do, for a scope; `aiOffSomewhere` names the channels where AI is off. */
export const connectAiScope = (scope: string, aiOffSomewhere: boolean): string =>
  aiOffSomewhere
    ? `Your AI, such as Claude or ChatGPT, can read and change the notes you can in ${scope}, except in channels where AI is switched off. In channels where you can only view, it can only read.`
    : `Your AI, such as Claude or ChatGPT, can read and change the notes you can in ${scope}, and nothing else. In channels where you can only view, it can only read.`;

/** The connector address shown to the person. */
export const connectorAddress = (serverUrl: string): string => `${normaliseServerUrl(serverUrl)}/api/mcp`;

const offeredKey = (key: string) => `connectAiOffered:${key}`;
const promptOffKey = (key: string) => `connectAiPromptOff:${key}`;

/** True when the account has channels, no connectors, and was not offered yet. */
export function shouldOfferConnectAi(
  { accountKey, hasChannels, connectors }: { accountKey: string; hasChannels: boolean; connectors: AiConnector[] },
  storage: FlagStore,
): boolean {
  if (!hasChannels || connectors.length > 0) return false;
  try {
    return storage.getItem(offeredKey(accountKey)) !== "1";
  } catch {
    return false;
  }
}

export function markConnectAiOffered(accountKey: string, storage: FlagStore): void {
  try {
    storage.setItem(offeredKey(accountKey), "1");
  } catch {
    // A storage failure is ignored.
  }
}

/** The first connector of `after` that `before` lacks. */
export const newConnector = (before: AiConnector[], after: AiConnector[]): AiConnector | undefined => {
  const known = new Set(before.map((c) => c.clientId));
  return after.find((c) => !known.has(c.clientId));
};

/** "Connected to <name>" (cut to 59 characters and "…" past 60), or "Connected to your AI". */
export function connectedLabel(connector: AiConnector): string {
  const name = (connector.name ?? "").trim();
  if (!name) return "Connected to your AI";
  const chars = [...name];
  return `Connected to ${chars.length > 60 ? `${chars.slice(0, 59).join("").trimEnd()}…` : name}`;
}

/** True when the offer is for the active account and a channel of its workspace has AI off. */
export const aiOffSomewhere = (
  channels: { organizationId?: string | null; aiAllowed?: boolean }[],
  offer: ConnectAiOffer | null | undefined,
  activeAccountKey: string | null,
): boolean =>
  !!offer &&
  offer.accountKey === activeAccountKey &&
  channels.some((c) => c.organizationId === offer.orgId && c.aiAllowed === false);

/** Whether the person turned the prompt off for the account; storage that cannot be read counts as off. */
export function connectPromptOff(accountKey: string, storage: FlagStore): boolean {
  try {
    return storage.getItem(promptOffKey(accountKey)) === "1";
  } catch {
    return true;
  }
}

export function turnConnectPromptOff(accountKey: string, storage: FlagStore): void {
  try {
    storage.setItem(promptOffKey(accountKey), "1");
  } catch {
    // A storage failure is ignored.
  }
}

/** True only when the connector list is known and empty and the prompt was not turned off. */
export const shouldPromptConnectAi = (
  { connectors, accountKey }: { connectors: AiConnector[] | null; accountKey: string },
  storage: FlagStore,
): boolean => connectors !== null && connectors.length === 0 && !connectPromptOff(accountKey, storage);

/** The offer for the active workspace, or none. */
export function offerForActiveWorkspace({
  account,
  activeOrganizationId,
  organizations,
  current,
}: {
  account: { key: string; serverUrl: string; email: string; status: string } | null | undefined;
  activeOrganizationId: string | null | undefined;
  organizations: { id: string; name: string }[];
  current: ConnectAiOffer | null | undefined;
}): ConnectAiOffer | undefined {
  if (current || !account || account.status !== "signed-in" || !activeOrganizationId) return undefined;
  const org = organizations.find((o) => o.id === activeOrganizationId);
  if (!org) return undefined;
  return {
    accountKey: account.key,
    serverUrl: account.serverUrl,
    email: account.email,
    orgId: org.id,
    workspaceName: org.name,
    joined: false,
  };
}
