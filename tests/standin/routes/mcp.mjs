// The AI connector's access keys and approved applications: GET/POST /api/mcp/tokens,
// POST /api/mcp/tokens/{id}/replace, DELETE /api/mcp/tokens/{id}, DELETE /api/mcp/connectors/{id}
// (the list itself is GET /api/mcp/connectors in storage.mjs). A key is answered with its secret
// (`token`) only when it is made or replaced.
//
// Driving it from a test:
// - state.addMcpToken(userId, fields) → the record, for keys used or ending at chosen times;
// - state.mcpTokens: userId → [records]; state.mcpTools: the tools every listing carries;
// - state.mcpIgnoresLimits = true: keys are made as an older server would, without an end time
//   or the read-only flag and channel limits asked for.
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

const DAY_MS = 24 * 3_600_000;
const LENGTHS = [30, 90, 365];

export function register(router, { state }) {
  state.mcpTokens ??= new Map();
  state.mcpTools ??= [
    { name: "search_notes", description: "Searches the notes you can read", access: "read" },
    { name: "read_note", description: "Reads one note", access: "read" },
    { name: "edit_note", description: "Changes a note's text", access: "write" },
    { name: "delete_note", description: "Deletes a note", access: "destructive" },
  ];
  state.mcpIgnoresLimits ??= false;
  const keysOf = (userId) => {
    if (!state.mcpTokens.has(userId)) state.mcpTokens.set(userId, []);
    return state.mcpTokens.get(userId);
  };
  const secret = () => `tvk_${crypto.randomBytes(18).toString("base64url")}`;
  const shown = ({ days: _days, ...key }) => ({
    ...key,
    expired: key.expiresAt !== null && Date.parse(key.expiresAt) <= Date.now(),
  });
  /** A new key record for `userId`, with its secret. */
  const make = (userId, { name, days, readOnly, vaultIds }) => {
    const token = secret();
    const key = {
      id: `k_${crypto.randomBytes(6).toString("hex")}`, name, tokenPrefix: token.slice(0, 8), useCount: 0,
      lastUsedAt: null, lastClient: null, days, readOnly, vaultIds,
      expiresAt: days === null ? null : new Date(Date.now() + days * DAY_MS).toISOString(),
    };
    keysOf(userId).unshift(key);
    return { key, token };
  };

  state.addMcpToken = (userId, fields = {}) => {
    const { key } = make(userId, { name: "Key", days: 90, readOnly: false, vaultIds: null });
    return Object.assign(key, fields);
  };

  router.add("GET", "/api/mcp/tokens", ({ userId }) =>
    answer(200, { tokens: keysOf(userId).map(shown), tools: state.mcpTools }),
  );

  router.add("POST", "/api/mcp/tokens", ({ userId, body }) => {
    const name = typeof body?.name === "string" ? body.name.trim() : "";
    if (name === "" || name.length > 100) return refuse(400, "invalid_name", "A key needs a name of at most 100 characters");
    if (body.expiresInDays !== undefined && !LENGTHS.includes(body.expiresInDays))
      return refuse(400, "invalid_length", "A key lasts 30, 90 or 365 days");
    let vaultIds = null;
    if (body.vaultIds !== undefined) {
      if (!Array.isArray(body.vaultIds) || body.vaultIds.length === 0 || body.vaultIds.some((id) => !state.accessOf(userId, String(id))))
        return refuse(400, "invalid_channels", "A key can be limited only to channels you reach");
      vaultIds = body.vaultIds.map(String);
    }
    const limits = state.mcpIgnoresLimits
      ? { days: null, readOnly: false, vaultIds: null }
      : { days: body.expiresInDays ?? 90, readOnly: body.readOnly === true, vaultIds };
    const { key, token } = make(userId, { name, ...limits });
    return answer(201, { ...shown(key), token });
  });

  router.add("POST", "/api/mcp/tokens/:id/replace", ({ userId, params }) => {
    const keys = keysOf(userId);
    const old = keys.find((k) => k.id === params.id);
    if (!old) return refuse(404, "token_not_found", "No such key");
    keys.splice(keys.indexOf(old), 1);
    const { key, token } = make(userId, { name: old.name, days: old.days, readOnly: old.readOnly, vaultIds: old.vaultIds });
    return answer(200, { ...shown(key), token });
  });

  router.add("DELETE", "/api/mcp/tokens/:id", ({ userId, params }) => {
    const keys = keysOf(userId);
    const at = keys.findIndex((k) => k.id === params.id);
    if (at < 0) return refuse(404, "token_not_found", "No such key");
    keys.splice(at, 1);
    return answer(204);
  });

  router.add("DELETE", "/api/mcp/connectors/:id", ({ userId, params }) => {
    const apps = state.aiConnectors?.get(userId) ?? [];
    const left = apps.filter((a) => (a.clientId ?? a.id) !== params.id);
    if (left.length === apps.length) return refuse(404, "connector_not_found", "No such AI app");
    state.aiConnectors.set(userId, left);
    return answer(204);
  });
}
