#include "commands/table.h"

#include <memory>
#include <optional>
#include <string>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "analytics/native_analytics.h"
#include "capture/capture_handle.h"
#include "commands/args.h"
#include "commands/dashboard/feature_log.h"
#include "commands/dashboard/load_history.h"
#include "commands/dashboard/period_summary.h"
#include "commands/dashboard/shell_emitter.h"
#include "commands/dashboard/timeline.h"
#include "commands/data_inspector/snapshot.h"
#include "commands/export/export.h"
#include "commands/external_links.h"
#include "commands/lifecycle_settings.h"
#include "commands/permissions.h"
#include "commands/reveal_export.h"
#include "commands/seed.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "lifecycle/lifecycle_state.h"
#include "lifecycle/main_window.h"
#include "lifecycle/payloads.h"
#include "onboarding_log.h"
#include "repos/settings.h"
#include "sync/cloud_commands.h"
#include "sync/worker.h"
#include "tray/popover.h"

namespace commands {
namespace {

using Handler = std::function<CommandResult(const Call&)>;

// Sent to every window when the analytics switch changes.
constexpr const char* kAnalyticsUpdatedEvent = "app://analytics-updated";

// The injected database handle; its absence is a wiring fault, reported as text.
util::Result<std::shared_ptr<db::AppDb>, std::string> injected_db(shell::App& app,
                                                                  const Call& call) {
  auto db = app.state<db::AppDb>();
  if (!db) {
    return util::unexpected("state not managed for field `db` on command `" + call.cmd + "`");
  }
  return db;
}

// The popover state the tray set up; its absence is a wiring fault, as for `db`.
util::Result<std::shared_ptr<tray::TrayPopoverState>, std::string> injected_popover(
    shell::App& app, const Call& call) {
  auto state = app.state<tray::TrayPopoverState>();
  if (!state) {
    return util::unexpected("state not managed for field `tray_state` on command `" + call.cmd +
                            "`");
  }
  return state;
}

// Answers a reply from a handler that finishes later with nothing to return.
std::function<void(util::Result<void, std::string>)> answer_null(ReplyPtr reply) {
  return [reply = std::move(reply)](util::Result<void, std::string> r) {
    if (r) {
      reply->ok(nullptr);
    } else {
      reply->fail(r.error());
    }
  };
}

// A cloud command: runs on a request thread of the sync worker (never on the
// runtime's threads), with the injected store and the worker.
using CloudJob = std::function<util::Result<void, std::string>(
    db::AppDb&, brimcast::sync::worker::Worker&, const brimcast::sync::client::Options&)>;
void run_cloud_command(shell::App& app, const Call& call, CloudJob job) {
  auto db = injected_db(app, call);
  if (!db) {
    call.reply->fail(db.error());
    return;
  }
  auto worker = app.state<brimcast::sync::worker::Worker>();
  if (!worker) {
    call.reply->fail("state not managed for the sync worker on command `" + call.cmd + "`");
    return;
  }
  worker->run_request(
      [db = *db, worker, job = std::move(job), done = answer_null(call.reply)](
          const brimcast::sync::client::Options& options) { done(job(*db, *worker, options)); });
}

CommandResult from(util::Result<void, std::string> r) {
  if (!r)
    return util::unexpected(r.error());
  return Json(nullptr);
}

}  // namespace

std::vector<Command> command_table(shell::App& app) {
  shell::App* a = &app;
  std::vector<Command> t;

  t.push_back(sync_command("get_settings", [a](const Call& c) -> CommandResult {
    auto db = injected_db(*a, c);
    if (!db)
      return util::unexpected(db.error());
    auto all = repos::settings::get_all_settings(**db);
    if (!all)
      return util::unexpected(all.error().to_string());
    Json out = Json::object();
    for (auto& [k, v] : *all)
      out[k] = v;
    return out;
  }));

  t.push_back(sync_command("set_setting", [a](const Call& c) -> CommandResult {
    auto db = injected_db(*a, c);
    if (!db)
      return util::unexpected(db.error());
    Args args(c.cmd, c.args);
    auto key = args.text("key");
    if (!key)
      return util::unexpected(key.error());
    auto value = args.text("value");
    if (!value)
      return util::unexpected(value.error());
    auto stored = repos::settings::set_setting(**db, *key, *value);
    if (!stored)
      return util::unexpected(stored.error().to_string());
    if (*key == "analytics_enabled") {
      if (auto analytics = a->state<analytics::NativeAnalyticsState>()) {
        analytics->set_enabled(analytics::enabled_from_setting(*value));
      }
      // Every page keeps its own analytics client (the popover too), so the opt-out
      // must reach all windows, not only the one that changed it.
      Json payload = Json::object();
      payload["enabled"] = *value != "false";
      (void)a->emit(kAnalyticsUpdatedEvent, payload);
    }
    return Json(nullptr);
  }));

  t.push_back(sync_command("seed_feature_minutes", [a](const Call& c) -> CommandResult {
    auto db = injected_db(*a, c);
    if (!db)
      return util::unexpected(db.error());
    auto count = Args(c.cmd, c.args).u32("count");
    if (!count)
      return util::unexpected(count.error());
    auto seeded = seed::seed_feature_minutes(*a, **db, *count);
    if (!seeded)
      return util::unexpected(seeded.error());
    return Json(*seeded);
  }));

  t.push_back(Command{"withdraw_all_data", Mode::kAsync, [a](const Call& c) {
                        run_cloud_command(*a, c, brimcast::sync::withdraw_all_data);
                      }});

  t.push_back(Command{
      "save_founder_email", Mode::kAsync, [a](const Call& c) {
        auto email = Args(c.cmd, c.args).text("email");
        if (!email) {
          c.reply->fail(email.error());
          return;
        }
        run_cloud_command(
            *a, c, [email = *email](db::AppDb& db, auto& worker, const auto& options) {
              return brimcast::sync::save_founder_email(db, worker.device_id(), email, options);
            });
      }});

  const auto& cfg = config::app_config();
  const auto allowed = external_links::allowed_links(cfg.site_origin, cfg.contact_email);
  t.push_back(Command{"open_external_url", Mode::kSync, [allowed](const Call& c) {
                        auto url = Args(c.cmd, c.args).text("url");
                        if (!url) {
                          c.reply->fail(url.error());
                          return;
                        }
                        external_links::open_external_url(*url, allowed, answer_null(c.reply));
                      }});

  t.push_back(Command{"reveal_export_path", Mode::kSync, [](const Call& c) {
                        auto path = Args(c.cmd, c.args).text("path");
                        if (!path) {
                          c.reply->fail(path.error());
                          return;
                        }
                        reveal_export::reveal_export_path(*path, answer_null(c.reply));
                      }});

  t.push_back(sync_command("quit_brimcast", [a](const Call&) -> CommandResult {
    a->request_exit(0);
    return Json(nullptr);
  }));

  t.push_back(sync_command("get_lifecycle_state", [a](const Call& c) -> CommandResult {
    auto db = injected_db(*a, c);
    if (!db)
      return util::unexpected(db.error());
    onboarding_log::info("lifecycle.get_state", "invoke");
    auto p = lifecycle::build_lifecycle_payload(**db);
    if (!p)
      return util::unexpected(p.error());
    return Json(lifecycle::to_json(*p));
  }));

  t.push_back(sync_command("get_dashboard_state", [a](const Call& c) -> CommandResult {
    auto db = injected_db(*a, c);
    if (!db)
      return util::unexpected(db.error());
    auto dir = a->app_config_dir();
    if (!dir)
      return util::unexpected(dir.error());
    auto state = dashboard::get_dashboard_state(**db, *dir);
    if (!state)
      return util::unexpected(state.error());
    return Json(dashboard::to_json(*state));
  }));

  t.push_back(sync_command("get_data_inspector_snapshot", [a](const Call& c) -> CommandResult {
    UTIL_TRY(auto db, injected_db(*a, c));
    Args args(c.cmd, c.args);
    UTIL_TRY(auto limit_events, args.optional_u32("limitEvents"));
    UTIL_TRY(auto limit_rows, args.optional_u32("limitRows"));
    auto capture = a->state<capture::CaptureHandle>();
    UTIL_TRY(auto snap, data_inspector::get_data_inspector_snapshot(*db, capture.get(),
                                                                    limit_events, limit_rows));
    return data_inspector::to_json(snap);
  }));

  // The shutdown ends an export under way through it when it must not wait.
  auto export_cancel = a->state<exports::ExportCancel>();
  if (!export_cancel) {
    export_cancel = std::make_shared<exports::ExportCancel>();
    (void)a->manage<exports::ExportCancel>(export_cancel);
  }
  t.push_back(Command{"export_data", Mode::kAsync, [a, export_cancel](const Call& c) {
                        auto db = injected_db(*a, c);
                        if (!db) {
                          c.reply->fail(db.error());
                          return;
                        }
                        exports::ExportOptions options;
                        options.app_version = config::app_config().version;
                        options.cancel = export_cancel;
                        // The blocking pool when start-up shares it, else this task's thread.
                        auto pool = a->state<asio::thread_pool>();
                        auto run_blocking = [pool](std::function<void()> task) {
                          if (pool) {
                            asio::post(*pool, std::move(task));
                          } else {
                            task();
                          }
                        };
                        exports::export_data(*db, std::move(options), run_blocking,
                                             [reply = c.reply](auto r) {
                                               if (r) {
                                                 reply->ok(exports::to_json(*r));
                                               } else {
                                                 reply->fail(r.error());
                                               }
                                             });
                      }});

  t.push_back(sync_command("get_dashboard_timeline", [a](const Call& c) -> CommandResult {
    UTIL_TRY(auto db, injected_db(*a, c));
    Args args(c.cmd, c.args);
    UTIL_TRY(auto range, args.optional_text("range"));
    UTIL_TRY(auto selected_day, args.optional_text("selectedDay"));
    UTIL_TRY(auto timeline, dashboard::get_dashboard_timeline(*db, range, selected_day));
    return dashboard::to_json(timeline);
  }));

  t.push_back(sync_command("get_cognitive_load_history", [a](const Call& c) -> CommandResult {
    UTIL_TRY(auto db, injected_db(*a, c));
    Args args(c.cmd, c.args);
    UTIL_TRY(auto range, args.optional_text("range"));
    UTIL_TRY(auto selected_day, args.optional_text("selectedDay"));
    UTIL_TRY(auto history, dashboard::get_cognitive_load_history(*db, range, selected_day));
    return dashboard::to_json(history);
  }));

  t.push_back(sync_command("get_dashboard_period_summary", [a](const Call& c) -> CommandResult {
    UTIL_TRY(auto db, injected_db(*a, c));
    Args args(c.cmd, c.args);
    UTIL_TRY(auto range, args.optional_text("range"));
    UTIL_TRY(auto start, args.i64("startUtc"));
    UTIL_TRY(auto end, args.i64("endUtc"));
    UTIL_TRY(auto summary, dashboard::get_dashboard_period_summary(*db, range, start, end));
    return dashboard::to_json(summary);
  }));

  t.push_back(sync_command("get_feature_log", [a](const Call& c) -> CommandResult {
    UTIL_TRY(auto db, injected_db(*a, c));
    UTIL_TRY(auto limit, Args(c.cmd, c.args).optional_u32("limit"));
    UTIL_TRY(auto rows, dashboard::get_feature_log(*db, limit));
    return dashboard::to_json(rows);
  }));

  t.push_back(sync_command("show_main_window", [a](const Call& c) -> CommandResult {
    auto route = Args(c.cmd, c.args).optional_text("route");
    if (!route)
      return util::unexpected(route.error());
    return from(lifecycle::show_main_window_with_navigate_payload(*a, *route));
  }));

  // The desktop side of the permission flow: the managed one when a test scripts it.
  auto platform = permissions::platform_for(*a);

  t.push_back(
      sync_command("check_accessibility_permission", [a, platform](const Call& c) -> CommandResult {
        auto db = injected_db(*a, c);
        if (!db)
          return util::unexpected(db.error());
        auto trusted = permissions::check_accessibility_permission(*a, **db, *platform);
        if (!trusted)
          return util::unexpected(trusted.error());
        return Json(*trusted);
      }));

  t.push_back(sync_command(
      "request_accessibility_permission", [a, platform](const Call& c) -> CommandResult {
        auto db = injected_db(*a, c);
        if (!db)
          return util::unexpected(db.error());
        auto status = permissions::request_accessibility_permission(*a, **db, *platform);
        if (!status)
          return util::unexpected(status.error());
        return Json(*status);
      }));

  t.push_back(sync_command("refresh_permissions", [a, platform](const Call& c) -> CommandResult {
    auto db = injected_db(*a, c);
    if (!db)
      return util::unexpected(db.error());
    auto refreshed = permissions::refresh_permissions(*a, **db, *platform);
    if (!refreshed)
      return util::unexpected(refreshed.error());
    return permissions::to_json(*refreshed);
  }));

  t.push_back(sync_command("open_accessibility_settings", [platform](const Call&) {
    return from(permissions::open_accessibility_settings(*platform));
  }));

  t.push_back(sync_command("set_launch_on_login", [a](const Call& c) -> CommandResult {
    auto db = injected_db(*a, c);
    if (!db)
      return util::unexpected(db.error());
    auto enabled = Args(c.cmd, c.args).boolean("enabled");
    if (!enabled)
      return util::unexpected(enabled.error());
    return from(lifecycle_settings::set_launch_on_login(*a, **db, *enabled));
  }));

  t.push_back(
      sync_command("set_onboarding_complete", [a, platform](const Call& c) -> CommandResult {
        auto db = injected_db(*a, c);
        if (!db)
          return util::unexpected(db.error());
        auto value = Args(c.cmd, c.args).boolean("value");
        if (!value)
          return util::unexpected(value.error());
        return from(
            lifecycle_settings::set_onboarding_complete(*a, **db, *value, platform->listen));
      }));

  t.push_back(sync_command("set_tracking_paused", [a, platform](const Call& c) -> CommandResult {
    auto db = injected_db(*a, c);
    if (!db)
      return util::unexpected(db.error());
    auto paused = Args(c.cmd, c.args).boolean("paused");
    if (!paused)
      return util::unexpected(paused.error());
    auto replied = lifecycle_settings::set_tracking_paused(*a, **db, *paused, platform->listen);
    if (!replied)
      return util::unexpected(replied.error());
    return Json(*replied);
  }));

  t.push_back(sync_command("tray_popover_mouse_entered", [a](const Call& c) -> CommandResult {
    auto state = injected_popover(*a, c);
    if (!state)
      return util::unexpected(state.error());
    tray::popover_mouse_entered(**state);
    return Json(nullptr);
  }));

  t.push_back(sync_command("tray_popover_mouse_left", [a](const Call& c) -> CommandResult {
    auto state = injected_popover(*a, c);
    if (!state)
      return util::unexpected(state.error());
    tray::popover_mouse_left(*a, *state);
    return Json(nullptr);
  }));

  t.push_back(sync_command("hide_tray_popover", [a](const Call& c) -> CommandResult {
    auto state = injected_popover(*a, c);
    if (!state)
      return util::unexpected(state.error());
    return from(tray::close_tray_popover(*a, **state));
  }));

  return t;
}

void install_dispatcher(shell::App& app, std::function<void(std::function<void()>)> spawn) {
  auto dispatcher = std::make_shared<Dispatcher>(command_table(app), std::move(spawn));
  app.set_command_handler([dispatcher](const shell::Invocation& inv, shell::Reply reply) {
    if (!dispatcher->has(inv.cmd))
      return false;
    dispatcher->dispatch(inv.cmd, arguments_from(inv.args), inv.label, [reply](CommandResult r) {
      if (r) {
        reply.ok(std::move(*r));
      } else {
        reply.error(std::move(r).error());
      }
    });
    return true;
  });
}

}  // namespace commands
