// SPDX-License-Identifier: Apache-2.0
// A small equirectangular panorama viewer: each frame maps every canvas pixel to a
// longitude and latitude of the source picture. Canvas 2D only, so it also runs where
// WebGL is missing (headless browsers, old machines).
"use strict";

const SCENES = {
  valley: {
    title: "The valley",
    image: "panoramas/valley.png",
    yaw: 25,
    hotspots: [{ lon: 40, lat: 2, label: "To the lake", target: "lake" }],
  },
  lake: {
    title: "The lake at dusk",
    image: "panoramas/lake.png",
    yaw: 60,
    hotspots: [{ lon: 10, lat: 2, label: "Back to the valley", target: "valley" }],
  },
};

const canvas = document.getElementById("view");
const context = canvas.getContext("2d");
const hotspotLayer = document.getElementById("hotspots");
const titleLine = document.getElementById("scene-title");
const statusLine = document.getElementById("status");

const view = { yaw: 0, pitch: 0, fov: 90 };
let source = null; // { width, height, pixels }
let current = null;
let frameRequested = false;
const output = context.createImageData(canvas.width, canvas.height);

function radians(degrees) { return (degrees * Math.PI) / 180; }

function loadPixels(url) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      const scratch = document.createElement("canvas");
      scratch.width = image.naturalWidth;
      scratch.height = image.naturalHeight;
      const scratchContext = scratch.getContext("2d");
      scratchContext.drawImage(image, 0, 0);
      const data = scratchContext.getImageData(0, 0, scratch.width, scratch.height).data;
      resolve({ width: scratch.width, height: scratch.height, pixels: new Uint32Array(data.buffer) });
    };
    image.onerror = () => reject(new Error("Cannot load " + url));
    image.src = url;
  });
}

// Camera-space ray of a canvas pixel, turned by pitch (about x) then yaw (about y).
function render() {
  frameRequested = false;
  if (!source) return;
  const width = canvas.width;
  const height = canvas.height;
  const target = new Uint32Array(output.data.buffer);
  const scale = Math.tan(radians(view.fov) / 2);
  const aspect = width / height;
  const sinYaw = Math.sin(radians(view.yaw)), cosYaw = Math.cos(radians(view.yaw));
  const sinPitch = Math.sin(radians(view.pitch)), cosPitch = Math.cos(radians(view.pitch));
  const sourceWidth = source.width, sourceHeight = source.height, pixels = source.pixels;
  for (let row = 0; row < height; row++) {
    const y = (1 - (2 * (row + 0.5)) / height) * scale;
    const y1 = y * cosPitch + sinPitch;
    const z1 = -y * sinPitch + cosPitch;
    for (let column = 0; column < width; column++) {
      const x = ((2 * (column + 0.5)) / width - 1) * scale * aspect;
      const x2 = x * cosYaw + z1 * sinYaw;
      const z2 = -x * sinYaw + z1 * cosYaw;
      const longitude = Math.atan2(x2, z2);
      const latitude = Math.atan2(y1, Math.hypot(x2, z2));
      let sx = Math.floor((longitude / (2 * Math.PI) + 0.5) * sourceWidth);
      let sy = Math.floor((0.5 - latitude / Math.PI) * sourceHeight);
      if (sx >= sourceWidth) sx = sourceWidth - 1;
      if (sy >= sourceHeight) sy = sourceHeight - 1;
      target[row * width + column] = pixels[sy * sourceWidth + sx];
    }
  }
  context.putImageData(output, 0, 0);
  placeHotspots();
}

function requestFrame() {
  if (!frameRequested) {
    frameRequested = true;
    requestAnimationFrame(render);
  }
}

// Screen position of a point of the panorama, or null when it is behind the viewer.
function project(lon, lat) {
  const dx = Math.cos(radians(lat)) * Math.sin(radians(lon));
  const dy = Math.sin(radians(lat));
  const dz = Math.cos(radians(lat)) * Math.cos(radians(lon));
  const sinYaw = Math.sin(radians(view.yaw)), cosYaw = Math.cos(radians(view.yaw));
  const sinPitch = Math.sin(radians(view.pitch)), cosPitch = Math.cos(radians(view.pitch));
  const x1 = dx * cosYaw - dz * sinYaw;
  const z1 = dx * sinYaw + dz * cosYaw;
  const y2 = dy * cosPitch - z1 * sinPitch;
  const z2 = dy * sinPitch + z1 * cosPitch;
  if (z2 <= 0.05) return null;
  const scale = Math.tan(radians(view.fov) / 2);
  const aspect = canvas.width / canvas.height;
  return { x: (x1 / z2 / (scale * aspect) + 1) / 2, y: (1 - y2 / z2 / scale) / 2 };
}

function placeHotspots() {
  const box = canvas.getBoundingClientRect();
  for (const button of hotspotLayer.children) {
    const point = project(Number(button.dataset.lon), Number(button.dataset.lat));
    const visible = point && point.x >= 0 && point.x <= 1 && point.y >= 0 && point.y <= 1;
    button.hidden = !visible;
    if (visible) {
      button.style.left = point.x * box.width + "px";
      button.style.top = point.y * box.height + "px";
    }
  }
}

async function showScene(name) {
  const scene = SCENES[name];
  titleLine.textContent = "Loading " + scene.title + "…";
  source = await loadPixels(scene.image);
  current = name;
  view.yaw = scene.yaw;
  view.pitch = 0;
  hotspotLayer.replaceChildren(...scene.hotspots.map((spot) => {
    const button = document.createElement("button");
    button.className = "hotspot";
    button.textContent = spot.label;
    button.dataset.lon = spot.lon;
    button.dataset.lat = spot.lat;
    button.dataset.target = spot.target;
    button.addEventListener("click", () => showScene(spot.target));
    return button;
  }));
  render();
  titleLine.textContent = scene.title;
  // A marker for tests and for people: the panorama is on screen.
  statusLine.dataset.rendered = current;
  statusLine.textContent = "rendered " + current;
  document.body.dataset.rendered = current;
}

function attachControls() {
  let drag = null;
  canvas.addEventListener("pointerdown", (event) => {
    drag = { x: event.clientX, y: event.clientY, yaw: view.yaw, pitch: view.pitch };
    canvas.setPointerCapture(event.pointerId);
    canvas.classList.add("dragging");
  });
  canvas.addEventListener("pointermove", (event) => {
    if (!drag) return;
    const degreesPerPixel = view.fov / canvas.getBoundingClientRect().width;
    view.yaw = drag.yaw - (event.clientX - drag.x) * degreesPerPixel;
    view.pitch = Math.max(-85, Math.min(85, drag.pitch + (event.clientY - drag.y) * degreesPerPixel));
    requestFrame();
  });
  const endDrag = () => { drag = null; canvas.classList.remove("dragging"); };
  canvas.addEventListener("pointerup", endDrag);
  canvas.addEventListener("pointercancel", endDrag);
  canvas.addEventListener("wheel", (event) => {
    event.preventDefault();
    view.fov = Math.max(40, Math.min(110, view.fov + Math.sign(event.deltaY) * 5));
    requestFrame();
  }, { passive: false });
  window.addEventListener("resize", placeHotspots);
}

attachControls();
showScene(new URLSearchParams(location.search).get("scene") in SCENES
  ? new URLSearchParams(location.search).get("scene") : "valley").catch((error) => {
  titleLine.textContent = error.message;
  statusLine.textContent = "failed: " + error.message;
});
