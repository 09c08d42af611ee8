// The server's HTTP interface (docs/serve.md), as the page uses it. The token travels in the
// cookie the first request set; every failure carries the server's own text.

export class ApiError extends Error {}

async function failure(response) {
  try {
    const body = await response.json();
    if (body && body.error) return new ApiError(body.error);
  } catch (_) { /* not JSON */ }
  return new ApiError(`The server answered ${response.status} ${response.statusText}.`);
}

export async function json(path, options = {}) {
  const response = await fetch(path, { credentials: "same-origin", ...options });
  if (!response.ok) throw await failure(response);
  return response.status === 204 ? null : response.json();
}

export function send(method, path, body) {
  return json(path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
}

// A tile: its picture and what the headers say of it (colour range, frequency axis, ...).
export async function tile(path, signal) {
  const response = await fetch(path, { credentials: "same-origin", signal });
  if (!response.ok) throw await failure(response);
  const header = (name) => {
    const value = response.headers.get(name);
    return value === null ? null : Number(value);
  };
  const image = await createImageBitmap(await response.blob());
  return {
    image,
    minDb: header("X-Haru-Min-Db"),
    maxDb: header("X-Haru-Max-Db"),
    fmin: header("X-Haru-Fmin"),
    fmax: header("X-Haru-Fmax"),
    pending: header("X-Haru-Pending") || 0,
  };
}

export function query(parameters) {
  return Object.entries(parameters)
    .filter(([, value]) => value !== null && value !== undefined && value !== "")
    .map(([name, value]) => `${name}=${encodeURIComponent(value)}`)
    .join("&");
}
