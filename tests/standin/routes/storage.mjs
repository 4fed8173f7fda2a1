// A workspace's storage use and a user's AI connectors; tests set both through the state.
import { answer, refuse } from "../router.mjs";

export function register(router, { state }) {
  state.orgStorage ??= new Map(); // orgId → {enforced, allowance, used, threshold, overCeiling?}
  state.aiConnectors ??= new Map(); // userId → [{id, name, createdAt}]

  router.add("GET", "/api/orgs/:id/storage", ({ userId, params }) => {
    const org = state.orgs.get(params.id);
    if (!org?.members.has(userId)) return refuse(404, "org_not_found", "Workspace not found");
    const storage = state.orgStorage.get(org.id) ?? { enforced: false, allowance: null, used: 0, threshold: 0 };
    return answer(200, { storage });
  });

  router.add("GET", "/api/mcp/connectors", ({ userId }) => answer(200, { connectors: state.aiConnectors.get(userId) ?? [] }));
}
