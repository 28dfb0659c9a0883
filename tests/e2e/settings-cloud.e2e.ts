// The account actions that reach the cloud API, against the real binary whose
// API base URL points at a loopback stand-in: the founder e-mail is sent trimmed,
// the button reads "Saving…" while the answer is held and a failing answer shows
// its text; a declined withdrawal sends nothing, an accepted one withdraws and
// clears the local store, and one whose delete the server refuses still shows
// the emptied store beside the message that says so.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinary, startBrimcast, type RunningApp } from "./support/binary";
import {
  launchBrowser,
  saveScreenshot,
  type BrowserSession,
} from "./support/browser";

const binary = findBinary();

const FOUNDER_PATH = "/v1/founder-reservations";
const WITHDRAW_PATH = "/v1/devices/withdraw";
// Generous: the binary runs under ASan on a shared machine.
const WAIT = { timeout: 30_000 };

interface Received {
  method: string;
  url: string;
  body: string;
  res: http.ServerResponse;
}

describe("settings account actions against the real binary and a stand-in cloud API", () => {
  let app: RunningApp;
  let browser: BrowserSession;
  let page: Page;

  // The account tab's error line: the first live region of the page's content,
  // there and empty until a failure fills it.
  const accountError = () => page.getByRole("main").getByRole("status").first();
  let api: http.Server;
  // Every request the stand-in got, in order. Founder reservations are left
  // unanswered, so the test decides when (and how) they are answered.
  const received: Received[] = [];
  const to = (path: string) => received.filter((r) => r.url === path);
  // The status the stand-in answers a withdrawal with.
  let withdrawStatus = 200;
  // The commands the page sent, in order.
  const sent: string[] = [];

  beforeAll(async () => {
    if (!binary)
      throw new Error("brimcast binary not found: build the native side first");
    api = http.createServer((req, res) => {
      let body = "";
      req.setEncoding("utf8");
      req.on("data", (c: string) => (body += c));
      req.on("end", () => {
        received.push({
          method: req.method ?? "",
          url: req.url ?? "",
          body,
          res,
        });
        if (req.url === WITHDRAW_PATH && withdrawStatus !== 200) {
          res
            .writeHead(withdrawStatus, { "Content-Type": "text/plain" })
            .end("try later");
        } else if (req.url !== FOUNDER_PATH) {
          res.writeHead(200, { "Content-Type": "application/json" }).end("{}");
        }
      });
    });
    await new Promise<void>((resolve) => api.listen(0, "127.0.0.1", resolve));
    const apiOrigin = `http://127.0.0.1:${(api.address() as AddressInfo).port}`;
    app = await startBrimcast(binary);
    await app.invoke("set_setting", {
      key: "onboarding_complete",
      value: "true",
    });
    await app.invoke("set_setting", {
      key: "sync.api_base_url",
      value: apiOrigin,
    });
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on("request", (r) => {
      if (r.url().endsWith("/ipc/invoke"))
        sent.push((r.postDataJSON() as { cmd: string }).cmd);
    });
    await page.goto(app.startUrl);
    await page
      .getByRole("navigation", { name: "Primary navigation" })
      .getByRole("button", { name: "Settings" })
      .click();
    await page.getByRole("tab", { name: "Account" }).waitFor(WAIT);
  });

  afterAll(async () => {
    for (const r of received) if (!r.res.writableEnded) r.res.destroy();
    await browser?.close();
    await app?.stop();
    await new Promise<void>((resolve) =>
      api ? api.close(() => resolve()) : resolve(),
    );
  });

  it('sends the trimmed address, reads "Saving…" meanwhile and shows a failing answer', async () => {
    await page.getByLabel("Email").fill("  a@b.c  ");
    await page.getByRole("button", { name: "Save" }).click();

    await expect.poll(() => to(FOUNDER_PATH).length, WAIT).toBe(1);
    const founder = to(FOUNDER_PATH)[0]!;
    expect(founder.method).toBe("PUT");
    expect(founder.body).toBe('{"email":"a@b.c"}');
    // The answer is still held: the button says so and cannot be pressed again.
    const saving = page.getByRole("button", { name: "Saving…" });
    await saving.waitFor(WAIT);
    expect(await saving.isDisabled()).toBe(true);

    founder.res
      .writeHead(500, { "Content-Type": "text/plain" })
      .end("reservations closed");
    const status = accountError();
    await status.getByText(/^founder HTTP 500/).waitFor(WAIT);
    expect(await status.textContent()).toBe(
      "founder HTTP 500 Internal Server Error: reservations closed",
    );
    await page.getByRole("button", { name: "Save" }).waitFor(WAIT);
    expect(await page.getByLabel("Email").inputValue()).toBe("a@b.c");
    // A refused reservation is not kept as the founder address.
    const settings = (await app.invoke("get_settings")) as Record<
      string,
      string
    >;
    expect(settings["founder.email"]).toBeUndefined();
    await saveScreenshot(page, "real-settings-founder-error");
  });

  const minutes = async () =>
    (
      (await app.invoke("get_data_inspector_snapshot", {
        limitEvents: null,
        limitRows: null,
      })) as { featureMinutes: unknown[] }
    ).featureMinutes.length;

  it("sends nothing when the withdrawal is declined, and clears the store when accepted", async () => {
    await app.invoke("seed_feature_minutes", { count: 5 });
    expect(await minutes()).toBe(5);
    const deleteButton = page.getByRole("button", {
      name: "Delete Everything",
    });

    page.once("dialog", (d) => void d.dismiss());
    await deleteButton.click();
    await expect.poll(() => deleteButton.isEnabled(), WAIT).toBe(true);
    expect(to(WITHDRAW_PATH)).toEqual([]);
    expect(await minutes()).toBe(5);

    page.once("dialog", (d) => void d.accept());
    await deleteButton.click();
    await expect.poll(() => to(WITHDRAW_PATH).length, WAIT).toBe(1);
    expect(to(WITHDRAW_PATH)[0]!.method).toBe("DELETE");
    await expect.poll(() => deleteButton.isEnabled(), WAIT).toBe(true);
    expect(await minutes()).toBe(0);
    // One withdrawal in all: the declined prompt did not start one late either.
    expect(to(WITHDRAW_PATH)).toHaveLength(1);
    expect(await accountError().textContent()).toBe("");
  });

  it("reads the emptied store again when only the server's delete failed, and says so", async () => {
    withdrawStatus = 503;
    await app.invoke("seed_feature_minutes", { count: 5 });
    expect(await minutes()).toBe(5);
    const deleteButton = page.getByRole("button", {
      name: "Delete Everything",
    });
    const before = sent.length;
    page.once("dialog", (d) => void d.accept());
    await deleteButton.click();
    const status = accountError();
    await status
      .getByText(
        /^Your data on this device is deleted, but the server could not be reached/,
      )
      .waitFor(WAIT);
    expect(await status.textContent()).toContain(
      "withdraw HTTP 503 Service Unavailable: try later",
    );
    await expect.poll(() => deleteButton.isEnabled(), WAIT).toBe(true);
    // The local data is gone, so the page reads the dashboard again right after
    // the answer, as after a success, instead of showing deleted minutes.
    expect(await minutes()).toBe(0);
    expect(sent.slice(before)).toEqual([
      "withdraw_all_data",
      "get_dashboard_state",
    ]);
    await saveScreenshot(page, "real-settings-withdraw-remote-failed");
  });
});
