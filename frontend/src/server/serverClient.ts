// The REST client of the sync server: one per account (and one without a token for anonymous
// calls). Every request carries the client id and, with a session, the bearer token; answers
// that are not 2xx become `ApiError`s with the server's message, body and retry-after.

/** The maker's public sync service, used when no address is set. */
export const DEFAULT_SERVER_URL = "https://sync.tavlen.app";

/** The client-id header. */
const CLIENT_ID_HEADER = "x-orvekvault-origin";

/** The template formats this client reads, and the template owner header. */
const TEMPLATE_FORMATS_HEADER = "X-Template-Formats";
const TEMPLATE_FORMATS = "1,2,3";
export const TEMPLATE_OWNER_HEADER = "X-Template-Owner";

/** Time-outs (ms) and batch sizes used with the client. */
export const TIMEOUTS = {
  health: 6_000,
  account: 10_000,
  resolve: 15_000,
  templateList: 20_000,
  long: 30_000,
  registry: 120_000,
} as const;
export const MAX_IDS_PER_REQUEST = 2_000;

/** An answer of the server that is not 2xx, or a failure the client detects itself (status 0). */
export class ApiError extends Error {
  override name = "ApiError";
  constructor(
    readonly status: number,
    message: string,
    readonly body?: unknown,
    readonly retryAfterMs: number | null = null,
  ) {
    super(message);
  }
}

/** An address that is not a sync server, or cannot be reached. */
export class ServerCheckError extends Error {
  override name = "ServerCheckError";
  constructor(
    readonly kind: "unreachable" | "wrong-server",
    message: string,
  ) {
    super(message);
  }
}

const UNREACHABLE = "Couldn't reach that server. Check the URL and that it's online.";
const WRONG_SERVER = "That address answered, but it isn't a Tavlen server.";

/** The address trimmed and without trailing slashes. */
export const normaliseServerUrl = (address: string): string => address.trim().replace(/\/+$/, "");

/** The address in use for a setting: normalised, or the default when empty. */
export const serverAddress = (setting: string | null | undefined): string =>
  normaliseServerUrl(setting ?? "") || DEFAULT_SERVER_URL;

/** A fresh client id: a random UUID, or "c-<random>-<time>" where those are unavailable. */
function newClientId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `c-${Math.random().toString(36).slice(2)}-${Date.now().toString(36)}`;
}

/** A `retry-after` header in ms (seconds, clamped to 1 s .. 120 s), or null. Dates are not read. */
export function retryAfterMs(header: string | null | undefined): number | null {
  if (header == null) return null;
  const text = header.trim();
  if (text === "") return null;
  const seconds = Number(text);
  if (!Number.isFinite(seconds) || seconds < 0) return null;
  return Math.min(120_000, Math.max(1_000, Math.ceil(seconds * 1000)));
}

/** True for a fetch failure that means the network (not the server) failed. */
export function isNetworkError(error: unknown): boolean {
  if (!(error instanceof TypeError)) return false;
  return /load failed|failed to fetch|network ?error/i.test(error.message);
}

/** True only for a real refusal: a 4xx other than 408 and 429 whose body is a JSON object. */
export function isDefinitiveRefusal(error: unknown): boolean {
  return (
    error instanceof ApiError &&
    error.status >= 400 &&
    error.status <= 499 &&
    error.status !== 408 &&
    error.status !== 429 &&
    typeof error.body === "object" &&
    error.body !== null
  );
}

// Paths that carry the type query (an id is one segment).
const TYPED_PATH =
  /^\/api\/(notes|notes\/[^/]+|folders\/[^/]+|pictures\/[^/]+|pictures\/[^/]+\/move-beside-note|vaults\/[^/]+\/(pictures|picture-check|note-hashes))$/;

/** Adds `noteTypes=2&fileTypes=3` to note and picture paths. */
export function withTypeQuery(path: string): string {
  const bare = path.split("?")[0];
  if (!TYPED_PATH.test(bare)) return path;
  return `${path}${path.includes("?") ? "&" : "?"}noteTypes=2&fileTypes=3`;
}

const parse = (text: string): unknown => {
  if (text === "") return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The message of an error answer: its `message`, else its `error`, else "HTTP <status>". */
function messageOf(data: unknown, status: number): string {
  if (isObject(data)) {
    if (typeof data.message === "string" && data.message) return data.message;
    if (typeof data.error === "string" && data.error) return data.error;
  }
  return `HTTP ${status}`;
}

export interface RequestOptions {
  query?: Record<string, string | number | boolean | null | undefined>;
  headers?: Record<string, string>;
  body?: unknown;
  timeoutMs?: number;
  captureAuthToken?: boolean;
}

export interface RequestAnswer<T = unknown> {
  data: T;
  authToken: string | null;
  status: number;
}

export interface PictureWriteAnswer {
  status: number;
  picture?: unknown;
  code?: string;
  error?: string;
}

type Fetch = typeof fetch;

/** The REST client of one account (or of none). */
export class ServerClient {
  private baseUrl: string;
  private token: string | null;
  private readonly fetchImpl: Fetch;
  private readonly clientId: string;

  constructor(options: { baseUrl?: string; token?: string | null; fetchImpl?: Fetch; clientId?: string } = {}) {
    this.baseUrl = normaliseServerUrl(options.baseUrl ?? DEFAULT_SERVER_URL);
    this.token = options.token ?? null;
    this.fetchImpl = options.fetchImpl ?? ((input, init) => fetch(input, init));
    this.clientId = options.clientId ?? newClientId();
  }

  getClientId(): string {
    return this.clientId;
  }
  getBaseUrl(): string {
    return this.baseUrl;
  }
  setBaseUrl(address: string): void {
    this.baseUrl = address.replace(/\/+$/, "");
  }
  getToken(): string | null {
    return this.token;
  }
  setToken(token: string | null): void {
    this.token = token;
  }

  /** The client-id header, `Origin` and, with a token, `Authorization`. */
  baseHeaders(): Record<string, string> {
    const headers: Record<string, string> = { [CLIENT_ID_HEADER]: this.clientId };
    try {
      headers.Origin = new URL(this.baseUrl).origin;
    } catch {
      // Not a valid address: no Origin.
    }
    if (this.token) headers.Authorization = `Bearer ${this.token}`;
    return headers;
  }

  /** One JSON request through the pipeline; throws `ApiError` for an answer that is not 2xx. */
  async request<T = unknown>(method: string, path: string, options: RequestOptions = {}): Promise<RequestAnswer<T>> {
    let url = this.baseUrl + withTypeQuery(path);
    const params = new URLSearchParams();
    for (const [key, value] of Object.entries(options.query ?? {})) {
      if (value !== undefined && value !== null) params.set(key, String(value));
    }
    const extra = params.toString();
    if (extra) url += (url.includes("?") ? "&" : "?") + extra;
    const headers: Record<string, string> = { Accept: "application/json", ...this.baseHeaders(), ...options.headers };
    const init: RequestInit = { method, headers };
    if (options.body !== undefined) {
      headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(options.body);
    }
    if (options.timeoutMs !== undefined) init.signal = AbortSignal.timeout(options.timeoutMs);
    const response = await this.fetchImpl(url, init);
    const text = await response.text();
    const authToken = options.captureAuthToken ? response.headers.get("set-auth-token") : null;
    const data = parse(text);
    if (response.status < 200 || response.status > 299) {
      const wait = response.status === 429 ? retryAfterMs(response.headers.get("retry-after")) : null;
      throw new ApiError(response.status, messageOf(data, response.status), data, wait);
    }
    return { data: data as T, authToken, status: response.status };
  }

  /** Settles when the address (default: this client's) is a sync server; else `ServerCheckError`. */
  async health(address?: string): Promise<void> {
    const base = address === undefined ? this.baseUrl : normaliseServerUrl(address);
    let response: Response;
    let text: string;
    try {
      response = await this.fetchImpl(`${base}/health`, {
        method: "GET",
        headers: { Accept: "application/json", [CLIENT_ID_HEADER]: this.clientId },
        signal: AbortSignal.timeout(TIMEOUTS.health),
      });
      text = await response.text();
    } catch {
      throw new ServerCheckError("unreachable", UNREACHABLE);
    }
    if (response.status >= 500) throw new ServerCheckError("unreachable", UNREACHABLE);
    const data = parse(text);
    if (response.status < 200 || response.status > 299 || !isObject(data) || data.ok !== true) {
      throw new ServerCheckError("wrong-server", WRONG_SERVER);
    }
  }

  /** A raw picture write; refusals below 500 are answers (with their `code`), not errors. */
  async pictureWrite(
    method: string,
    path: string,
    extraHeaders: Record<string, string>,
    bytes?: Uint8Array | null,
    json?: unknown,
  ): Promise<PictureWriteAnswer> {
    const headers: Record<string, string> = { ...this.baseHeaders(), ...extraHeaders };
    const init: RequestInit = { method, headers };
    if (bytes) {
      headers["Content-Type"] = "application/octet-stream";
      init.body = bytes as BodyInit;
    } else if (json !== undefined) {
      headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(json);
    }
    const response = await this.fetchImpl(this.baseUrl + withTypeQuery(path), init);
    const text = await response.text().catch(() => "");
    if (response.status === 401) throw new ApiError(401, "Authentication required");
    if (response.status >= 500) throw new ApiError(response.status, text || `HTTP ${response.status}`);
    const data = parse(text);
    const out: PictureWriteAnswer = { status: response.status };
    if (isObject(data)) {
      if ("picture" in data) out.picture = data.picture;
      if (response.status >= 400 && typeof data.code === "string") out.code = data.code;
      if (response.status >= 400 && typeof data.error === "string") out.error = data.error;
    }
    return out;
  }

  /** An image's bytes; only paths of this server's image form are fetched. */
  async fetchImage(path: string): Promise<Blob> {
    // A "." or ".." segment would be resolved away by the request and could leave the image routes.
    if (!/^\/api\/[A-Za-z0-9._\-/]+(\?v=[0-9a-f]{1,64})?$/.test(path) || /\/\.\.?(\/|\?|$)/.test(path)) {
      throw new ApiError(0, "not an image path on this server");
    }
    const response = await this.fetchImpl(this.baseUrl + path, { headers: this.baseHeaders(), redirect: "error" });
    if (!response.ok) throw new ApiError(response.status, `HTTP ${response.status}`);
    return response.blob();
  }

  /** Uploads an image; answers the JSON answer. */
  async putImage(path: string, blob: Blob): Promise<unknown> {
    const response = await this.fetchImpl(this.baseUrl + path, {
      method: "PUT",
      headers: { ...this.baseHeaders(), "Content-Type": blob.type || "application/octet-stream" },
      body: blob,
      redirect: "error",
    });
    const text = await response.text();
    const data = text === "" ? {} : parse(text);
    if (!response.ok) {
      const error = isObject(data) && typeof data.error === "string" ? data.error : `HTTP ${response.status}`;
      throw new ApiError(response.status, error, data);
    }
    return data;
  }

  /** A picture's bytes. */
  async downloadPicture(id: string): Promise<Uint8Array> {
    const response = await this.fetchImpl(this.baseUrl + withTypeQuery(`/api/pictures/${encodeURIComponent(id)}`), {
      headers: this.baseHeaders(),
    });
    if (!response.ok) {
      const text = await response.text().catch(() => "");
      throw new ApiError(response.status, text || `HTTP ${response.status}`);
    }
    return new Uint8Array(await response.arrayBuffer());
  }

  /** A template request; sent once more without the formats header when it could not be sent. */
  async templateRequest<T = unknown>(
    path: string,
    timeoutMs: number,
    headers: Record<string, string> = {},
  ): Promise<T> {
    try {
      const r = await this.request<T>("GET", path, {
        timeoutMs,
        headers: { [TEMPLATE_FORMATS_HEADER]: TEMPLATE_FORMATS, ...headers },
      });
      return r.data;
    } catch (error) {
      if (!(error instanceof TypeError)) throw error;
      return (await this.request<T>("GET", path, { timeoutMs, headers })).data;
    }
  }
}
