// The live page: it follows /v1/events and shows what the service lists now. The first
// event of a stream (snapshot) and every reload (reloaded) carry the whole state; the
// other events change one server. Every text from the service goes in as text, never as
// markup.
"use strict";

const state = {
  status: null, types: [], kinds: new Map(), regions: [], servers: new Map(),
  history: { times: [], kinds: new Map() },
  selected: { region: null, kind: null }, filter: "", fresh: new Set(),
};
const SAMPLE_SECONDS = 5;
const HISTORY_SAMPLES = 60;

const $ = (id) => document.getElementById(id);
function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}
const key = (kindId, serverId) => kindId + "-" + serverId;
const number = (n) => (n === null || n === undefined ? "–" : Number(n).toLocaleString("en"));

function ago(seconds) {
  const s = Math.max(0, Math.round(Date.now() / 1000 - seconds));
  if (s < 60) return s + " s ago";
  if (s < 3600) return Math.floor(s / 60) + " min ago";
  return Math.floor(s / 3600) + " h ago";
}

// --- state -------------------------------------------------------------------------------

function takeSnapshot(data) {
  state.status = data.status;
  state.types = data.types;
  state.kinds = new Map(data.kinds.map((k) => [k.kindId, k]));
  state.regions = data.regions;
  state.servers = new Map(data.servers.map((s) => [key(s.kindId, s.serverId), s]));
  state.history.times = data.history.times.slice();
  state.history.kinds = new Map(data.history.kinds.map((k) => [k.kindId, k.totals.slice()]));
  if (state.selected.region !== null && !state.regions.some((r) => r.regionId === state.selected.region)) {
    state.selected.region = null;
  }
  if (state.selected.kind !== null && !state.kinds.has(state.selected.kind)) state.selected.kind = null;
}

function setKindTotal(kindId, total) {
  const kind = state.kinds.get(kindId);
  if (kind && total !== null && total !== undefined) kind.onlineCount = total;
}

function apply(type, data) {
  if (type === "snapshot" || type === "reloaded") {
    takeSnapshot(data);
  } else if (type === "registered") {
    const id = key(data.server.kindId, data.server.serverId);
    state.servers.set(id, data.server);
    state.fresh.add(id);
    setKindTotal(data.server.kindId, data.kindOnlineCount);
  } else if (type === "online") {
    const server = state.servers.get(key(data.kindId, data.serverId));
    if (server) {
      server.onlineCount = data.onlineCount;
      server.updateTime = data.updateTime;
    }
    setKindTotal(data.kindId, data.kindOnlineCount);
  } else if (type === "reloadFailed") {
    state.status = data.status;
  } else if (type === "removed" || type === "expired") {
    state.servers.delete(key(data.kindId, data.serverId));
    setKindTotal(data.kindId, data.kindOnlineCount);
  }
}

// One sample of every kind's total, as the service samples them, so the charts move on.
function sample() {
  state.history.times.push(Date.now() / 1000);
  for (const [kindId, kind] of state.kinds) {
    if (!state.history.kinds.has(kindId)) {
      if (!kind.onlineCount) continue;
      state.history.kinds.set(kindId, new Array(state.history.times.length - 1).fill(0));
    }
    state.history.kinds.get(kindId).push(kind.onlineCount);
  }
  while (state.history.times.length > HISTORY_SAMPLES) {
    state.history.times.shift();
    for (const series of state.history.kinds.values()) series.shift();
  }
  renderCatalogue();
}

// --- drawing -----------------------------------------------------------------------------

function spark(values) {
  const svgNs = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(svgNs, "svg");
  svg.setAttribute("class", "spark");
  svg.setAttribute("viewBox", "0 0 96 22");
  svg.setAttribute("preserveAspectRatio", "none");
  if (!values || values.length < 2) return svg;
  const max = Math.max(1, ...values);
  const step = 96 / (values.length - 1);
  const points = values.map((v, i) => (i * step).toFixed(1) + "," + (21 - (v / max) * 19).toFixed(1));
  const area = document.createElementNS(svgNs, "polygon");
  area.setAttribute("class", "area");
  area.setAttribute("points", "0,22 " + points.join(" ") + " 96,22");
  const line = document.createElementNS(svgNs, "polyline");
  line.setAttribute("points", points.join(" "));
  const title = document.createElementNS(svgNs, "title");
  title.textContent = "peak " + number(Math.max(...values)) + " in the last " +
    Math.round((values.length * SAMPLE_SECONDS) / 60) + " min";
  svg.append(area, line, title);
  return svg;
}

function serversOf(kindId) {
  let count = 0;
  for (const s of state.servers.values()) if (s.kindId === kindId) count++;
  return count;
}

function renderStatus() {
  const status = state.status;
  let online = 0;
  for (const s of state.servers.values()) online += s.onlineCount;
  $("total-online").textContent = number(online);
  $("total-servers").textContent = number(state.servers.size);
  $("total-kinds").textContent = number(state.kinds.size);
  $("total-regions").textContent = number(state.regions.length);
  if (!status) return;
  const source = status.source;
  $("source").textContent = source.engine + " " + (source.address ? source.address + ":" + source.port + " " : "") + source.database;
  $("versions").textContent = "region " + status.versions.region + " · lobby " + status.versions.lobbys;
  $("last-load").textContent = ago(status.lastLoad.time) + " (" + (status.lastLoad.seconds * 1000).toFixed(0) +
    " ms) · " + status.loads + (status.loads === 1 ? " load" : " loads");
  $("last-load").title = new Date(status.lastLoad.time * 1000).toString();
  $("lease").textContent = status.leaseSeconds + " s";
  const failure = $("failure");
  if (status.lastFailure && status.lastFailure.time >= status.lastLoad.time) {
    failure.hidden = false;
    failure.textContent = "The last reload failed " + ago(status.lastFailure.time) +
      "; the catalogue loaded before still serves: " + status.lastFailure.reason;
  } else {
    failure.hidden = true;
  }
}

function renderCatalogue() {
  const box = $("types");
  box.replaceChildren();
  const byType = new Map();
  for (const kind of state.kinds.values()) {
    if (!byType.has(kind.typeId)) byType.set(kind.typeId, []);
    byType.get(kind.typeId).push(kind);
  }
  const types = state.types.slice();
  for (const typeId of byType.keys()) {
    if (!types.some((t) => t.typeId === typeId)) types.push({ typeId, typeName: "(no listed type)", sortId: 65536 });
  }
  for (const type of types) {
    const kinds = byType.get(type.typeId) || [];
    const block = el("div", "type");
    const head = el("div", "type-head");
    const total = kinds.reduce((sum, k) => sum + k.onlineCount, 0);
    const series = [];
    for (let i = 0; i < state.history.times.length; i++) {
      series.push(kinds.reduce((sum, k) => sum + ((state.history.kinds.get(k.kindId) || [])[i] || 0), 0));
    }
    head.append(el("span", "name", type.typeName), el("span", "count", number(total)), spark(series));
    block.append(head);
    for (const kind of kinds) {
      const row = el("div", "kind" + (state.selected.kind === kind.kindId ? " selected" : ""));
      row.dataset.kind = kind.kindId;
      const count = el("span", "count", number(kind.onlineCount));
      count.append(el("small", "", serversOf(kind.kindId) + " srv"));
      row.append(el("span", "name", kind.kindName), count, spark(state.history.kinds.get(kind.kindId)));
      row.title = "kind " + kind.kindId + " · " + kind.processName;
      row.addEventListener("click", () => choose(null, state.selected.kind === kind.kindId ? null : kind.kindId));
      block.append(row);
    }
    box.append(block);
  }
}

function renderRegions() {
  const box = $("regions");
  box.replaceChildren();
  const all = el("button", "chip" + (state.selected.region === null && state.selected.kind === null ? " selected" : ""), "all");
  all.addEventListener("click", () => choose(null, null));
  box.append(all);
  for (const region of state.regions) {
    const kinds = new Set(region.kindIds);
    let servers = 0;
    for (const s of state.servers.values()) if (kinds.has(s.kindId)) servers++;
    const chip = el("button", "chip" + (state.selected.region === region.regionId ? " selected" : ""), region.regionName);
    chip.dataset.region = region.regionId;
    chip.append(el("small", "", String(servers)));
    chip.addEventListener("click", () => choose(region.regionId, null));
    box.append(chip);
  }
}

// The servers to show: of the chosen region (in its kinds' order) or kind, filtered.
function shownServers() {
  let servers = Array.from(state.servers.values());
  let order = null;
  if (state.selected.region !== null) {
    const region = state.regions.find((r) => r.regionId === state.selected.region);
    order = new Map((region ? region.kindIds : []).map((id, i) => [id, i]));
    servers = servers.filter((s) => order.has(s.kindId));
  } else if (state.selected.kind !== null) {
    servers = servers.filter((s) => s.kindId === state.selected.kind);
  }
  servers.sort((a, b) => (order ? order.get(a.kindId) - order.get(b.kindId) : a.kindId - b.kindId) || a.serverId - b.serverId);
  const words = state.filter.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length) {
    servers = servers.filter((s) => {
      const kind = state.kinds.get(s.kindId);
      const text = [s.serverName, s.address, s.port, s.kindId, s.serverId, kind ? kind.kindName : ""].join(" ").toLowerCase();
      return words.every((w) => text.includes(w));
    });
  }
  return servers;
}

function renderServers() {
  const region = state.regions.find((r) => r.regionId === state.selected.region);
  const kind = state.kinds.get(state.selected.kind);
  $("servers-title").textContent = region ? "Servers in " + region.regionName :
    kind ? "Servers of " + kind.kindName : "All servers";
  const body = $("servers").tBodies[0];
  body.replaceChildren();
  const servers = shownServers();
  for (const s of servers) {
    const id = key(s.kindId, s.serverId);
    const row = el("tr", state.fresh.has(id) ? "fresh" : "");
    row.dataset.server = id;
    const kindName = (state.kinds.get(s.kindId) || {}).kindName;
    const address = s.address === null ? "–" : (s.address.includes(":") ? "[" + s.address + "]" : s.address) + ":" + s.port;
    row.append(el("td", "kind-name", kindName || String(s.kindId)), el("td", "num", String(s.serverId)),
      el("td", "name", s.serverName), el("td", "num online", number(s.onlineCount)),
      el("td", "address", address), el("td", "num", String(s.stationId)),
      el("td", "num updated", ago(s.updateTime)));
    body.append(row);
  }
  state.fresh.clear();
  $("no-servers").hidden = servers.length > 0;
}

function render() {
  renderStatus();
  renderCatalogue();
  renderRegions();
  renderServers();
}

function choose(regionId, kindId) {
  state.selected = { region: regionId, kind: kindId };
  render();
}

function logEvent(type, data) {
  const list = $("events");
  const item = el("li");
  const time = el("time", "", new Date().toLocaleTimeString("en-GB"));
  let text;
  if (type === "registered") text = "registered " + data.server.serverName + " (" + data.server.kindId + "/" + data.server.serverId + ")";
  else if (type === "online") text = data.kindId + "/" + data.serverId + ": " + number(data.onlineCount) + " online";
  else if (type === "removed") text = "removed " + data.serverName + " (" + data.kindId + "/" + data.serverId + ")";
  else if (type === "expired") text = "lease lapsed: " + data.serverName + " (" + data.kindId + "/" + data.serverId + ")";
  else if (type === "reloaded") text = "catalogue reloaded";
  else if (type === "reloadFailed") text = "reload failed: " + data.reason;
  else return;
  item.append(time, el("span", type, text));
  list.prepend(item);
  while (list.children.length > 200) list.lastChild.remove();
}

// --- the stream --------------------------------------------------------------------------

let pending = false;
function later() {
  if (pending) return;
  pending = true;
  requestAnimationFrame(() => { pending = false; render(); });
}

function connect() {
  const link = $("link");
  const source = new EventSource("/v1/events");
  source.onopen = () => { link.textContent = "live"; link.className = "link live"; };
  source.onerror = () => { link.textContent = "reconnecting"; link.className = "link down"; };
  for (const type of ["snapshot", "reloaded", "reloadFailed", "registered", "online", "removed", "expired"]) {
    source.addEventListener(type, (event) => {
      const data = JSON.parse(event.data);
      apply(type, data);
      logEvent(type, data);
      later();
    });
  }
}

document.addEventListener("DOMContentLoaded", () => {
  $("filter").addEventListener("input", (event) => { state.filter = event.target.value; renderServers(); });
  connect();
  setInterval(sample, SAMPLE_SECONDS * 1000);
  setInterval(() => { renderStatus(); renderServers(); }, 15000);
});
