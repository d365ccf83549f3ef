#include "cli/import_command.h"

#include "cli/interrupts.h"
#include "cli/terminal_format.h"
#include "services/destination_template.h"
#include "services/preset_store.h"
#include "services/transfer_engine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace corvanta::cli {

const char* const importUsage =
    "Usage: corvanta-cli import SOURCE DESTINATION [OPTIONS]\n"
    "       corvanta-cli import SOURCE [DESTINATION] --preset NAME-OR-ID [OPTIONS]\n"
    "\n"
    "Copies the files under SOURCE into DESTINATION. Running the same import again continues\n"
    "an interrupted copy and skips or renames what is already there.\n"
    "\n"
    "Options:\n"
    "  --preset NAME-OR-ID                  take the settings of a saved preset (see\n"
    "                                       corvanta-cli presets); without DESTINATION, its\n"
    "                                       destination for SOURCE; options given here win\n"
    "  --sort none|byDate|byFolder|mirror   destination layout (default: none)\n"
    "  --duplicates skip|overwrite|rename   existing destination files (default: rename)\n"
    "  --include LIST                       comma-separated extensions to keep (default: all)\n"
    "  --exclude LIST                       comma-separated folder names to skip\n"
    "  --verify                             verify every copy by SHA-256\n"
    "  --quiet                              no progress display\n"
    "  --stats                              print peak memory and event-loop stalls at the end\n"
    "  --help                               show this help\n"
    "\n"
    "Exit status: 0 completed, 1 failed, 2 bad usage, 130 cancelled (Ctrl-C).\n";

namespace {

QStringList splitList(const QString& list) {
  return list.split(u',', Qt::SkipEmptyParts);
}

template <typename Enum, std::size_t Count>
QString namesOf(const Enum (&values)[Count]) {
  QStringList names;
  for (const Enum value : values) {
    names.append(storedName(value));
  }
  return names.join(u'|');
}

// The value whose stored name is exactly `name`, if any.
template <typename Enum, std::size_t Count>
std::optional<Enum> valueNamed(const Enum (&values)[Count], const QString& name) {
  for (const Enum value : values) {
    if (storedName(value) == name) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::variant<ImportOptions, QString> parseImportArguments(const QStringList& arguments) {
  ImportOptions options;
  QStringList positional;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString argument = arguments[i];
    QString value;
    bool hasInlineValue = false;
    if (argument.startsWith(QStringLiteral("--")) && argument.contains(u'=')) {
      value = argument.section(u'=', 1);
      argument = argument.section(u'=', 0, 0);
      hasInlineValue = true;
    }
    auto takeValue = [&]() -> std::optional<QString> {
      if (hasInlineValue) {
        return value;
      }
      if (i + 1 < arguments.size()) {
        return arguments[++i];
      }
      return std::nullopt;
    };
    const bool takesValue =
        argument == QStringLiteral("--preset") || argument == QStringLiteral("--sort") ||
        argument == QStringLiteral("--duplicates") || argument == QStringLiteral("--include") ||
        argument == QStringLiteral("--exclude");
    if (takesValue) {
      const std::optional<QString> given = takeValue();
      if (!given) {
        return QStringLiteral("option %1 needs a value").arg(argument);
      }
      if (argument == QStringLiteral("--preset")) {
        options.preset = *given;
      } else if (argument == QStringLiteral("--sort")) {
        const std::optional<SortMode> mode = valueNamed(allSortModes, *given);
        if (!mode) {
          return QStringLiteral("unknown sort mode '%1' (%2)").arg(*given, namesOf(allSortModes));
        }
        options.sortMode = *mode;
      } else if (argument == QStringLiteral("--duplicates")) {
        const std::optional<DuplicateAction> action = valueNamed(allDuplicateActions, *given);
        if (!action) {
          return QStringLiteral("unknown duplicate action '%1' (%2)")
              .arg(*given, namesOf(allDuplicateActions));
        }
        options.duplicateAction = *action;
      } else if (argument == QStringLiteral("--include")) {
        options.includeExtensions =
            options.includeExtensions.value_or(QStringList()) + splitList(*given);
      } else {
        options.excludeFolders = options.excludeFolders.value_or(QStringList()) + splitList(*given);
      }
    } else if (hasInlineValue) {
      return QStringLiteral("option %1 takes no value").arg(argument);
    } else if (argument == QStringLiteral("--verify")) {
      options.verify = true;
    } else if (argument == QStringLiteral("--quiet")) {
      options.quiet = true;
    } else if (argument == QStringLiteral("--stats")) {
      options.stats = true;
    } else if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
      options.help = true;
    } else if (argument == QStringLiteral("--")) {
      positional += arguments.mid(i + 1);
      break;
    } else if (argument.startsWith(u'-') && argument.size() > 1) {
      return QStringLiteral("unknown option '%1'").arg(argument);
    } else {
      positional.append(argument);
    }
  }
  if (options.help) {
    return options;
  }
  if (positional.isEmpty()) {
    return QStringLiteral("missing SOURCE and DESTINATION");
  }
  if (positional.size() == 1 && !options.preset) {
    return QStringLiteral("missing DESTINATION");
  }
  if (positional.size() > 2) {
    return QStringLiteral("unexpected argument '%1'").arg(positional[2]);
  }
  options.source = positional[0];
  if (positional.size() == 2) {
    options.destination = positional[1];
  }
  return options;
}

namespace {

qint64 peakResidentBytes() {
#ifdef Q_OS_UNIX
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return qint64(usage.ru_maxrss) * 1024;  // kilobytes on Linux
#else
  return 0;
#endif
}

bool stderrIsTerminal() {
#ifdef Q_OS_UNIX
  return ::isatty(STDERR_FILENO) != 0;
#else
  return false;
#endif
}

QString progressLine(const TransferJob& job) {
  QString line = QStringLiteral("%1 %2% %3/%4 files %5/%6")
                     .arg(job.phase)
                     .arg(qRound(job.progress * 100))
                     .arg(job.copiedFiles)
                     .arg(job.totalFiles)
                     .arg(formatBytes(job.copiedBytes), formatBytes(job.totalBytes));
  if (job.speedBytesPerSec > 0) {
    line += QStringLiteral(" %1/s").arg(formatBytes(qint64(job.speedBytesPerSec)));
  }
  if (job.etaSeconds) {
    line += QStringLiteral(" %1 left").arg(formatDuration(double(*job.etaSeconds)));
  }
  return line;
}

}  // namespace

namespace {

// The job's settings: the command line's options over the preset's over the defaults.
struct ImportSettings {
  QString destination;
  SortMode sortMode = SortMode::none;
  DuplicateAction duplicateAction = DuplicateAction::rename;
  QStringList includeExtensions;
  QStringList excludeFolders;
};

// The preset with this id, else the first with this name.
std::optional<TransferPreset> findPreset(const QList<TransferPreset>& presets,
                                         const QString& nameOrId) {
  for (const TransferPreset& preset : presets) {
    if (preset.id() == nameOrId) {
      return preset;
    }
  }
  for (const TransferPreset& preset : presets) {
    if (preset.name() == nameOrId) {
      return preset;
    }
  }
  return std::nullopt;
}

std::variant<ImportSettings, QString> resolveImport(const ImportOptions& options) {
  ImportSettings settings;
  std::optional<TransferPreset> preset;
  if (options.preset) {
    // Read only: the desktop app owns the presets file.
    preset =
        findPreset(PresetStore::readFile(PresetStore::defaultFilePath()).presets, *options.preset);
    if (!preset) {
      return QStringLiteral("unknown preset '%1' (see corvanta-cli presets)").arg(*options.preset);
    }
    settings.sortMode = preset->sortMode();
    settings.duplicateAction = preset->duplicateAction();
    settings.includeExtensions = preset->includeExtensions();
    settings.excludeFolders = preset->excludeFolders();
  }
  if (options.destination) {
    settings.destination = *options.destination;
  } else {
    const std::optional<QString> destination =
        destination_template::buildDestinationForPreset(*preset, options.source);
    if (!destination) {
      return QStringLiteral("%1 does not have a saved destination yet.").arg(preset->name());
    }
    settings.destination = *destination;
  }
  settings.sortMode = options.sortMode.value_or(settings.sortMode);
  settings.duplicateAction = options.duplicateAction.value_or(settings.duplicateAction);
  settings.includeExtensions = options.includeExtensions.value_or(settings.includeExtensions);
  settings.excludeFolders = options.excludeFolders.value_or(settings.excludeFolders);
  return settings;
}

QString yesNo(bool value) {
  return value ? QStringLiteral("yes") : QStringLiteral("no");
}

}  // namespace

int runPresetsCommand(const QStringList& arguments) {
  if (!arguments.isEmpty()) {
    std::fprintf(stderr,
                 "corvanta-cli presets: unexpected argument '%s'\n\n"
                 "Usage: corvanta-cli presets\n",
                 qPrintable(arguments.first()));
    return 2;
  }
  const PresetStore::Contents contents = PresetStore::readFile(PresetStore::defaultFilePath());
  for (const TransferPreset& preset : contents.presets) {
    const bool selected = contents.selectedPresetId == preset.id();
    std::printf("%s %s \"%s\"\n", selected ? "*" : " ", qPrintable(preset.id()),
                qPrintable(preset.name()));
    const auto line = [](const char* label, const QString& value) {
      std::printf("    %-20s %s\n", label, qPrintable(value));
    };
    line("base destination", preset.baseDestinationPath());
    line("subfolder template", preset.destinationSubfolderTemplate());
    line("sort", storedName(preset.sortMode()));
    line("duplicates", storedName(preset.duplicateAction()));
    line("extensions", preset.includeExtensions().join(QStringLiteral(", ")));
    line("excluded folders", preset.excludeFolders().join(QStringLiteral(", ")));
    line("auto-start", yesNo(preset.autoStart()));
  }
  return 0;
}

int runImportCommand(const QStringList& arguments) {
  const auto parsed = parseImportArguments(arguments);
  if (const QString* error = std::get_if<QString>(&parsed)) {
    std::fprintf(stderr, "corvanta-cli import: %s\n\n%s", qPrintable(*error), importUsage);
    return 2;
  }
  const ImportOptions& options = std::get<ImportOptions>(parsed);
  if (options.help) {
    std::fputs(importUsage, stdout);
    return 0;
  }
  const std::variant<ImportSettings, QString> resolved = resolveImport(options);
  if (const QString* error = std::get_if<QString>(&resolved)) {
    std::fprintf(stderr, "corvanta-cli import: %s\n", qPrintable(*error));
    return 2;
  }
  const ImportSettings& settings = std::get<ImportSettings>(resolved);

  // No state file: the command line runs beside the desktop app without touching its jobs.
  TransferEngine engine(TransferEngine::Options{});
  QElapsedTimer elapsed;
  elapsed.start();

  // The largest gap between ticks of a 10 ms timer: how long the event loop was ever held up.
  QElapsedTimer sinceTick;
  qint64 largestGap = 0;
  QTimer stallProbe;
  if (options.stats) {
    QObject::connect(&stallProbe, &QTimer::timeout, &stallProbe,
                     [&] { largestGap = std::max(largestGap, sinceTick.restart()); });
    stallProbe.setTimerType(Qt::PreciseTimer);
    stallProbe.start(10);
    sinceTick.start();
  }

  const QString id = engine.addJob(options.source, settings.destination, settings.duplicateAction,
                                   settings.sortMode, true, settings.includeExtensions,
                                   settings.excludeFolders, options.verify);
  std::shared_ptr<const TransferJob> job;
  for (const auto& candidate : engine.jobs()) {
    if (candidate->id == id) {
      job = candidate;
    }
  }

  Interrupts interrupts;
  QObject::connect(&interrupts, &Interrupts::interrupted, &engine,
                   [&engine, id] { engine.cancelJob(id); });

  const bool terminal = stderrIsTerminal();
  QString lastPhase;
  QTimer redraw;
  if (!options.quiet && terminal) {
    QObject::connect(&redraw, &QTimer::timeout, &redraw, [&] {
      std::fprintf(stderr, "\r\033[K%s", qPrintable(progressLine(*job)));
      std::fflush(stderr);
    });
    redraw.start(250);
  }
  QEventLoop loop;
  auto react = [&] {
    if (!options.quiet && !terminal && job->phase != lastPhase) {
      lastPhase = job->phase;
      std::fprintf(stderr, "%s\n", qPrintable(progressLine(*job)));
    }
    if (isFinished(job->status)) {
      loop.quit();
    }
  };
  QObject::connect(&engine, &TransferEngine::changed, &loop, react);
  if (!isFinished(job->status)) {
    loop.exec();
  }
  redraw.stop();
  if (!options.quiet && terminal) {
    std::fputs("\r\033[K", stderr);
  }

  const double seconds = double(elapsed.elapsed()) / 1000.0;
  QString summary =
      QStringLiteral("%1: %2/%3 files, %4/%5 in %6, %7/s")
          .arg(job->phase)
          .arg(job->copiedFiles)
          .arg(job->totalFiles)
          .arg(formatBytes(job->copiedBytes), formatBytes(job->totalBytes), formatDuration(seconds),
               formatBytes(seconds > 0 ? qint64(double(job->copiedBytes) / seconds)
                                       : job->copiedBytes));
  if (job->status == TransferStatus::failed) {
    summary += QStringLiteral("; error: ") + job->errorMessage.value_or(QString());
  }
  std::printf("%s\n", qPrintable(summary));
  if (options.stats) {
    std::printf("peak memory: %s; largest event-loop gap: %lld ms\n",
                qPrintable(formatBytes(peakResidentBytes())), static_cast<long long>(largestGap));
  }
  std::fflush(stdout);
  switch (job->status) {
    case TransferStatus::completed:
      return 0;
    case TransferStatus::cancelled:
      return 130;
    default:
      return 1;
  }
}

}  // namespace corvanta::cli
