/*
 * Turns the words of an import command line into a JobRequest, runs that job to its end on a
 * TransferEngine and maps the outcome to an exit status. Control enters at runImportCommand:
 * parseImportArguments reads the words without opening a file or a preset, then resolveImport lays
 * them over the saved preset and reads the file list. Optionals in ImportOptions carry "not given"
 * as far as resolveImport, so an omitted option leaves the preset's value standing. Errors travel
 * as the QString side of a variant up to runImportCommand, which prints them. The job runs under a
 * local event loop whose connections must stand before it starts, and the report is read after the
 * engine has closed.
 */
#include "cli/import_command.h"

#include "cli/import_summary.h"
#include "cli/interrupts.h"
#include "cli/progress_display.h"
#include "cli/terminal_format.h"
#include "report/pdf_report.h"
#include "services/presets/preset_store.h"
#include "services/transfer/file_name_template.h"
#include "services/transfer/job_request.h"
#include "services/transfer/transfer_engine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace corvanta::cli {

// Written out by fputs, not printf, so a percent sign would need no doubling; only C++ escapes
// apply. The option names, aliases and exit statuses here are repeated by hand in
// parseImportArguments, the lookup functions and runImportCommand: change them together.
const char* const importUsage =
    "Usage: corvanta-cli import SOURCE DESTINATION [OPTIONS]\n"
    "       corvanta-cli import SOURCE [DESTINATION] --preset NAME-OR-ID [OPTIONS]\n"
    "\n"
    "Copies the files under SOURCE into DESTINATION, then says what it did.\n"
    "\n"
    "Options:\n"
    "  --preset NAME-OR-ID  take the settings of a saved preset (see corvanta-cli presets);\n"
    "                       without DESTINATION, its destination for SOURCE; options given\n"
    "                       here win\n"
    "  --sort MODE          how DESTINATION is laid out (default: none):\n"
    "      none, flat         every file directly in DESTINATION\n"
    "      byDate, date       a folder per day (2024-03-07): the day the file was last\n"
    "                         modified, in local time (see --date-from)\n"
    "      byFolder, type     a folder per extension, in upper case: JPG, CR3, MP4 (a.jpg\n"
    "                         and b.JPG share JPG; c.jpeg goes to JPEG)\n"
    "      mirror             the folders of SOURCE, as they are\n"
    "  --date-from TIME     which day names the folders of --sort byDate (default: file):\n"
    "      file               the day the file was last modified\n"
    "      capture            the day the photo or clip was taken, from its EXIF or movie\n"
    "                         header; a thumbnail or sidecar (.THM, .XMP, .LRV ...) takes\n"
    "                         the day of the photo or clip of the same name; a file without\n"
    "                         one, the day it was last modified\n"
    "  --duplicates ACTION  when DESTINATION already holds a file of that name (default:\n"
    "                       rename):\n"
    "      skip               leave it alone; the file counts as done\n"
    "      overwrite          copy over it\n"
    "      rename             copy under the next free name: IMG_1 (1).JPG\n"
    "                       With skip and rename, a shorter file that holds the first bytes\n"
    "                       of the source is a partial copy, and the copy is continued.\n"
    "                       Under rename, a file with the source's length and time (or\n"
    "                       bytes) there or under a free name, as a killed import leaves\n"
    "                       it, is taken as the file's copy, not copied again beside it.\n"
    "                       Two files of one import that get the same name (a camera's\n"
    "                       counter restarted) never replace each other: the later one is\n"
    "                       written under the next free name, whatever the action.\n"
    "  --include LIST       comma-separated extensions to keep, like jpg,cr3 (default: all)\n"
    "  --exclude LIST       comma-separated folder names to skip, like thumbs,misc\n"
    "  --backup DIR         also copy every file into DIR, in the same layout, from the same\n"
    "                       reading of SOURCE (with a preset that has a backup destination,\n"
    "                       DIR takes its place); a file is done when both copies are\n"
    "  --verify             verify every copy by SHA-256 (with --backup, both copies); a\n"
    "                       file found already there counts as done once verified too\n"
    "                       (\"already verified\" when the import history holds its copy as\n"
    "                       verified); one that differs fails the import under skip. A copy\n"
    "                       that fails is set aside as NAME.failed-verification\n"
    "  --manifest           when the import ends, write beside the files of DESTINATION\n"
    "                       (and of --backup DIR) an ASC MHL generation in ascmhl/, a\n"
    "                       sha256sum list Corvanta-manifest-DATE.sha256 and a PDF report\n"
    "                       Corvanta-report-DATE.pdf (see corvanta-cli manifest verify)\n"
    "  --all-files          also copy what operating systems leave on cards, skipped by\n"
    "                       default: the folders .Trashes, .Trash-*, .Spotlight-V100,\n"
    "                       .fseventsd, .TemporaryItems, System Volume Information and\n"
    "                       $RECYCLE.BIN, and the files .DS_Store, Thumbs.db, desktop.ini\n"
    "                       and ._* (AppleDouble)\n"
    "  --files-from FILE    import only the files FILE names, one path relative to SOURCE\n"
    "                       per line (- reads them from standard input); the filters still\n"
    "                       apply. A named file that SOURCE lacks is not found, the others\n"
    "                       are imported (exit status 4)\n"
    "  --rename TEMPLATE    name the copies by TEMPLATE (the extension stays the source's):\n"
    "                       {YYYY} {MM} {DD} {hh} {mm} {ss} (when the photo was taken, else\n"
    "                       the file's time), {NAME} (the source's name), {NUMBER} (its\n"
    "                       trailing digits), {SEQ} or {SEQ:n} (a number counted per day of\n"
    "                       capture across imports, n digits, 4 by default), {CARD_NAME},\n"
    "                       {JOB}, {CAMERA}. A photo and its RAW, JPEG, XMP and THM files\n"
    "                       keep one name; files in clip folders (PRIVATE/AVCHD,\n"
    "                       PRIVATE/M4ROOT, XDROOT, CLIPS001) keep theirs. \"\" keeps the\n"
    "                       names when the preset has a template\n"
    "  --job-code TEXT      what {JOB} gives\n"
    "  --new-only           leave out the files imported before from the same card (or\n"
    "                       volume): same path, size and time in the import history,\n"
    "                       whatever became of their copies since\n"
    "  --no-history         record nothing in the import history (see corvanta-cli\n"
    "                       history); cannot go with --new-only\n"
    "  --quiet              no progress display and no diagnostic messages\n"
    "  --stats              print peak memory and event-loop stalls at the end\n"
    "  -h, --help           show this help\n"
    "\n"
    "Sort modes and duplicate actions are read without regard to case.\n"
    "\n"
    "An interrupted import (Ctrl-C) leaves the file it was copying partly written. To\n"
    "continue, run the same import again with --duplicates skip (and the same --backup): the\n"
    "finished files are left alone (with --verify, checked first) and the partly written one\n"
    "is continued.\n"
    "\n"
    "--backup DIR may not be SOURCE or lie inside it (through .. or a link too): a second\n"
    "copy on the card would be lost with it; such an import fails before anything is written.\n"
    "\n"
    "Names are printed so that none can steer the terminal or split a line: each byte of a\n"
    "control character (U+0000 to U+001F, U+007F to U+009F) and each byte that is not UTF-8\n"
    "is written \\xHH (ESC as \\x1b, a newline as \\x0a), and a backslash as \\\\.\n"
    "\n"
    "Exit status: 0 completed, 1 failed, 2 bad usage, 130 interrupted (Ctrl-C, SIGINT),\n"
    "143 terminated (SIGTERM), 3 completed but not recorded in the import history: the\n"
    "copies are good, the summary says why (\"not recorded in the import history: the\n"
    "disk is full\"), and a later --new-only would copy those files again; 4 completed\n"
    "but without files --files-from named that SOURCE does not hold (the summary names\n"
    "them).\n";

namespace {

// Empty parts vanish, so "jpg,,cr3," gives jpg and cr3, and "" gives an empty list. Blanks around
// an entry are not trimmed here.
QStringList splitList(const QString& list) {
  return list.split(u',', Qt::SkipEmptyParts);
}

// The value whose stored name is `name`, ignoring case, if any.
template <typename Enum, std::size_t Count>
std::optional<Enum> valueNamed(const Enum (&values)[Count], const QString& name) {
  // Compares with storedName, so a value added to the enum's array is accepted here without
  // further change. The messages that list the accepted names are written by hand and do not
  // follow.
  for (const Enum value : values) {
    if (storedName(value).compare(name, Qt::CaseInsensitive) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

// Tries the command line's own aliases first, then the stored names: "DATE" and "bydate" both give
// SortMode::byDate, and "flat" gives SortMode::none.
std::optional<SortMode> sortModeNamed(const QString& name) {
  static const std::pair<const char*, SortMode> aliases[] = {
      {"flat", SortMode::none}, {"date", SortMode::byDate}, {"type", SortMode::byFolder}};
  for (const auto& [alias, mode] : aliases) {
    if (name.compare(QLatin1StringView(alias), Qt::CaseInsensitive) == 0) {
      return mode;
    }
  }
  return valueNamed(allSortModes, name);
}

// Shared by two checks: parseImportArguments refuses what it can judge from the words alone,
// resolveImport what depends on the preset's sort mode.
const QString dateFromNeedsByDate =
    QStringLiteral("--date-from names the date folders: it needs --sort byDate");

// Takes the short names that the help shows, and the stored names as well through valueNamed.
std::optional<DateSource> dateSourceNamed(const QString& name) {
  static const std::pair<const char*, DateSource> names[] = {{"file", DateSource::fileTime},
                                                             {"capture", DateSource::captureTime}};
  for (const auto& [known, source] : names) {
    if (name.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0) {
      return source;
    }
  }
  return valueNamed(allDateSources, name);
}

// The first entry holding one of `characters`, if any.
std::optional<QString> entryHolding(const QStringList& entries, QStringView characters) {
  // Returns the whole entry rather than the offending character, so the message can quote it: for
  // jpg,*.cr3 and the characters *?/ the result is "*.cr3".
  for (const QString& entry : entries) {
    for (const QChar c : characters) {
      if (entry.contains(c)) {
        return entry;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::variant<ImportOptions, QString> parseImportArguments(const QStringList& arguments) {
  ImportOptions options;
  // Help wins over whatever else is wrong.
  for (const QString& argument : arguments) {
    // Words after "--" are positional, so a folder called --help can still be given there. Before
    // it, --help counts even where it stands as the value of another option, since this pass does
    // not pair options with values.
    if (argument == QStringLiteral("--")) {
      break;
    }
    if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
      options.help = true;
      return options;
    }
  }
  QStringList positional;
  // An index rather than a range-for, because takeValue steps i over the word it consumes.
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString argument = arguments[i];
    QString value;
    bool hasInlineValue = false;
    if (argument.startsWith(QStringLiteral("--")) && argument.contains(u'=')) {
      // Splits at the first '=' only, so a value may hold more of them: --rename={NAME}=x gives
      // the value "{NAME}=x". A word without leading dashes, like photos=2024, is left whole and
      // becomes positional.
      value = argument.section(u'=', 1);
      argument = argument.section(u'=', 0, 0);
      hasInlineValue = true;
    }
    // Call at most once per option: without an inline value, each call moves i on. The next word
    // is taken as it is, even with a leading dash, so "--job-code --verify" sets the job code to
    // "--verify" and does not turn verification on. An inline value may be empty (--backup=) and
    // still counts as given; nullopt means that the command line ended.
    auto takeValue = [&]() -> std::optional<QString> {
      if (hasInlineValue) {
        return value;
      }
      if (i + 1 < arguments.size()) {
        return arguments[++i];
      }
      return std::nullopt;
    };
    // Every option that takes a value must be listed here and also have its own branch below. One
    // listed without a branch would fall into the last else and be read as --exclude.
    const bool takesValue =
        argument == QStringLiteral("--preset") || argument == QStringLiteral("--sort") ||
        argument == QStringLiteral("--duplicates") || argument == QStringLiteral("--include") ||
        argument == QStringLiteral("--exclude") || argument == QStringLiteral("--date-from") ||
        argument == QStringLiteral("--backup") || argument == QStringLiteral("--files-from") ||
        argument == QStringLiteral("--rename") || argument == QStringLiteral("--job-code");
    if (takesValue) {
      const std::optional<QString> given = takeValue();
      if (!given) {
        return QStringLiteral("option %1 needs a value").arg(argument);
      }
      if (argument == QStringLiteral("--preset")) {
        options.preset = *given;
      } else if (argument == QStringLiteral("--files-from")) {
        if (given->isEmpty()) {
          return QStringLiteral("--files-from needs a file (or - for standard input)");
        }
        options.filesFrom = *given;
      } else if (argument == QStringLiteral("--rename")) {
        // A blank template skips the parser, because it is how the command line switches off a
        // preset's template. For others the parse serves only to report a bad template before the
        // import starts; its result is dropped and the text itself goes into the request.
        if (!given->trimmed().isEmpty()) {
          const auto parsed = file_name_template::parse(*given);
          if (const auto* reason = std::get_if<QString>(&parsed)) {
            return QStringLiteral("--rename: %1").arg(*reason);
          }
        }
        // Stored even when blank: an optional holding "" replaces the preset's template in
        // resolveImport, whereas an unset one would keep it.
        options.fileNameTemplate = given->trimmed();
      } else if (argument == QStringLiteral("--job-code")) {
        options.jobCode = *given;
      } else if (argument == QStringLiteral("--backup")) {
        if (given->isEmpty()) {
          return QStringLiteral("--backup needs a folder");
        }
        options.backupDestination = *given;
      } else if (argument == QStringLiteral("--sort")) {
        const std::optional<SortMode> mode = sortModeNamed(*given);
        if (!mode) {
          return QStringLiteral(
                     "unknown sort mode '%1' (none, byDate, byFolder, mirror; or flat, date, type)")
              .arg(*given);
        }
        options.sortMode = *mode;
      } else if (argument == QStringLiteral("--date-from")) {
        const std::optional<DateSource> source = dateSourceNamed(*given);
        if (!source) {
          return QStringLiteral("unknown date source '%1' (file, capture)").arg(*given);
        }
        options.dateSource = *source;
      } else if (argument == QStringLiteral("--duplicates")) {
        const std::optional<DuplicateAction> action = valueNamed(allDuplicateActions, *given);
        if (!action) {
          return QStringLiteral("unknown duplicate action '%1' (skip, overwrite, rename)")
              .arg(*given);
        }
        options.duplicateAction = *action;
      } else if (argument == QStringLiteral("--include")) {
        const QStringList entries = splitList(*given);
        // Refuses patterns and paths outright, so that *.jpg gets an explanation instead of being
        // taken for an extension.
        if (const auto bad = entryHolding(entries, u"*?/")) {
          return QStringLiteral("--include takes extensions, like jpg,cr3; not '%1'").arg(*bad);
        }
        // Repeated options add up: "--include jpg --include cr3" equals "--include jpg,cr3".
        // Single-valued options such as --sort keep the last value given. Even an empty list makes
        // the optional set, and so displaces the preset's list.
        options.includeExtensions = options.includeExtensions.value_or(QStringList()) + entries;
      } else {
        // Reached for --exclude alone, as the value-taking option without a test of its own. Its
        // lists add up as those of --include do.
        const QStringList entries = splitList(*given);
        if (const auto bad = entryHolding(entries, u"*?/")) {
          return QStringLiteral("--exclude takes bare folder names, like thumbs,misc; not '%1'")
              .arg(*bad);
        }
        options.excludeFolders = options.excludeFolders.value_or(QStringList()) + entries;
      }
    } else if (hasInlineValue) {
      // Tested before the flags, so --verify=no is refused rather than read as --verify. An
      // unknown option written with '=' ends here too.
      return QStringLiteral("option %1 takes no value").arg(argument);
    } else if (argument == QStringLiteral("--verify")) {
      options.verify = true;
    } else if (argument == QStringLiteral("--manifest")) {
      options.manifest = true;
    } else if (argument == QStringLiteral("--all-files")) {
      options.allFiles = true;
    } else if (argument == QStringLiteral("--new-only")) {
      options.newOnly = true;
    } else if (argument == QStringLiteral("--no-history")) {
      options.noHistory = true;
    } else if (argument == QStringLiteral("--quiet")) {
      options.quiet = true;
    } else if (argument == QStringLiteral("--stats")) {
      options.stats = true;
    } else if (argument == QStringLiteral("--")) {
      // Takes all remaining words unread, so that SOURCE or DESTINATION may begin with a dash.
      positional += arguments.mid(i + 1);
      break;
    } else if (argument.startsWith(u'-') && argument.size() > 1) {
      // A lone "-" does not come here: it is positional, since the condition asks for more than
      // one character.
      return QStringLiteral("unknown option '%1'").arg(argument);
    } else {
      positional.append(argument);
    }
  }
  // Checked after the loop, so the order in which the two options were given does not matter.
  if (options.newOnly && options.noHistory) {
    return QStringLiteral("--new-only needs the import history: leave out --no-history");
  }
  if (positional.isEmpty()) {
    return QStringLiteral("missing SOURCE and DESTINATION");
  }
  // With a preset the destination may stay unset here; resolveImport then looks for the preset's
  // own and reports when there is none.
  if (positional.size() == 1 && !options.preset) {
    return QStringLiteral("missing DESTINATION");
  }
  if (positional.size() > 2) {
    return QStringLiteral("unexpected argument '%1'").arg(positional[2]);
  }
  // (Under a preset without --sort, the preset's sort mode is looked at when it is read.)
  if (options.dateSource &&
      options.sortMode.value_or(options.preset ? SortMode::byDate : SortMode::none) !=
          SortMode::byDate) {
    // Without --sort, a plain import counts as SortMode::none, so --date-from alone fails here.
    // With a preset, byDate is assumed for the moment, which lets the option through to the same
    // check in resolveImport, where the real mode is known.
    return dateFromNeedsByDate;
  }
  options.source = positional[0];
  if (positional.size() == 2) {
    options.destination = positional[1];
  }
  return options;
}

// Works on bytes and decodes line by line with QFile::decodeName, the conversion Qt uses for file
// names, rather than assuming an encoding for the whole text.
std::variant<QStringList, QString> parseFileList(const QByteArray& text) {
  QStringList files;
  for (QByteArray line : text.split('\n')) {
    if (line.endsWith('\r')) {
      line.chop(1);
    }
    // Trimming serves only to detect a blank line. The name is added untrimmed, because spaces at
    // either end can belong to a file name.
    if (!line.trimmed().isEmpty()) {
      files.append(QFile::decodeName(line));
    }
  }
  // An empty list is an error rather than a request for nothing, so an empty or blank-only input
  // never reaches the engine as a selection.
  if (files.isEmpty()) {
    return QStringLiteral("--files-from names no files");
  }
  return files;
}

namespace {

qint64 peakResidentBytes() {
#ifdef Q_OS_UNIX
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return qint64(usage.ru_maxrss) * 1024;  // kilobytes on Linux
#else
  // Nothing is measured off Unix; the --stats line then formats this zero.
  return 0;
#endif
}

// The preset with this id, else the first with this name.
std::optional<TransferPreset> findPreset(const QList<TransferPreset>& presets,
                                         const QString& nameOrId) {
  // Ids get a full pass before names. A single loop testing both would return an earlier preset
  // whose name happens to equal a later one's id. Both comparisons are exact, case included.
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

// The lines of the --files-from file, or of standard input for "-".
std::variant<QByteArray, QString> readFileList(const QString& name) {
  // For "-" the QFile wraps the already open stdin, which closing the QFile does not close. A real
  // file called "-" can still be named as ./-.
  QFile file;
  const bool opened = name == QStringLiteral("-")
                          ? file.open(stdin, QIODevice::ReadOnly)
                          : (file.setFileName(name), file.open(QIODevice::ReadOnly));
  if (!opened) {
    return QStringLiteral("cannot read --files-from %1: %2").arg(name, file.errorString());
  }
  return file.readAll();
}

// The job: the command line's options over the preset's over the defaults.
std::variant<JobRequest, QString> resolveImport(const ImportOptions& options) {
  // The starting point for an import without a preset, where parseImportArguments has made sure
  // that a destination was given. With a preset the whole request is replaced below, so nothing
  // set here survives.
  JobRequest request{.source = options.source,
                     .destination = options.destination.value_or(QString())};
  if (options.preset) {
    // Read only: the desktop app owns the presets file.
    const std::optional<TransferPreset> preset =
        findPreset(PresetStore::readFile(PresetStore::defaultFilePath()).presets, *options.preset);
    if (!preset) {
      return QStringLiteral("unknown preset '%1' (see corvanta-cli presets)").arg(*options.preset);
    }
    request = job_request::fromPreset(*preset, options.source, options.destination);
    // An absent DESTINATION is resolved by fromPreset; an empty result means that the preset has
    // none to offer for this source.
    if (!options.destination && request.destination.isEmpty()) {
      return QStringLiteral("%1 does not have a saved destination yet.").arg(preset->name());
    }
  }
  request.sortMode = options.sortMode.value_or(request.sortMode);
  request.dateSource = options.dateSource.value_or(request.dateSource);
  // Now the effective sort mode is known: --date-from capture with a preset that sorts by mirror
  // stops here. Only the option is checked, so a preset's own date source under another sort mode
  // is no error.
  if (options.dateSource && request.sortMode != SortMode::byDate) {
    return dateFromNeedsByDate;
  }
  request.duplicateAction = options.duplicateAction.value_or(request.duplicateAction);
  request.includeExtensions = options.includeExtensions.value_or(request.includeExtensions);
  request.excludeFolders = options.excludeFolders.value_or(request.excludeFolders);
  // This, skipSystemFiles and jobCode are set from the command line alone, whatever fromPreset put
  // there. They are plain values in ImportOptions, with no "not given" state to fall back from.
  request.verifyCopies = options.verify;
  request.skipSystemFiles = !options.allFiles;
  // Here and for writeManifests the flag can only switch the setting on: a preset that asks for it
  // keeps it when the flag is absent.
  request.onlyNewFiles = request.onlyNewFiles || options.newOnly;
  request.writeManifests = request.writeManifests || options.manifest;
  request.backupDestination = options.backupDestination.value_or(request.backupDestination);
  request.fileNameTemplate = options.fileNameTemplate.value_or(request.fileNameTemplate);
  request.jobCode = options.jobCode;
  // Left until last because reading "-" waits for the end of standard input: an unknown preset or
  // a conflicting --date-from is reported without that wait.
  if (options.filesFrom) {
    const std::variant<QByteArray, QString> text = readFileList(*options.filesFrom);
    if (const QString* error = std::get_if<QString>(&text)) {
      return *error;
    }
    const std::variant<QStringList, QString> files = parseFileList(std::get<QByteArray>(text));
    if (const QString* error = std::get_if<QString>(&files)) {
      return *error;
    }
    request.selectedFiles = std::get<QStringList>(files);
  }
  return request;
}

// Under --quiet, the engine's diagnostics (a failing file's "TRANSFER ERROR" and the like) are
// dropped: the summary says what failed. Critical messages still go through.
QtMessageHandler previousHandler = nullptr;
// Qt calls this for every message once it is installed. The null test covers the moment between
// installation and the assignment of previousHandler in runImportCommand.
void dropDiagnostics(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if ((type == QtCriticalMsg || type == QtFatalMsg) && previousHandler) {
    previousHandler(type, context, message);
  }
}

}  // namespace

int runImportCommand(const QStringList& arguments) {
  const auto parsed = parseImportArguments(arguments);
  if (const QString* error = std::get_if<QString>(&parsed)) {
    std::fprintf(stderr, "corvanta-cli import: %s\nTry 'corvanta-cli import --help'.\n",
                 printableText(*error).constData());
    return 2;
  }
  // A reference into parsed, as request below is one into resolved: both variants must outlive the
  // run.
  const ImportOptions& options = std::get<ImportOptions>(parsed);
  if (options.help) {
    std::fputs(importUsage, stdout);
    return 0;
  }
  const std::variant<JobRequest, QString> resolved = resolveImport(options);
  // An unknown preset or an unreadable file list also exits with 2, since nothing has been
  // started, but without the pointer to --help.
  if (const QString* error = std::get_if<QString>(&resolved)) {
    std::fprintf(stderr, "corvanta-cli import: %s\n", printableText(*error).constData());
    return 2;
  }
  const JobRequest& request = std::get<JobRequest>(resolved);
  // Installed before the engine is built, so that messages from its construction are dropped too.
  if (options.quiet) {
    previousHandler = qInstallMessageHandler(dropDiagnostics);
  }

  // No state file: the command line runs beside the desktop app without touching its jobs. Its
  // imports go into the same history as the app's.
  // The report is painted where a QGuiApplication runs (see main.cpp).
  TransferEngine engine(TransferEngine::Options{
      QString(), &Clock::system(), options.noHistory ? QString() : ImportHistory::defaultPath(),
      qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? &pdf_report::write
                                                                   : TransferReportWriter()});
  // Starts after the options are resolved and the engine is built, so waiting for a file list on
  // standard input does not count as import time.
  QElapsedTimer elapsed;
  elapsed.start();

  // The largest gap between ticks of a 10 ms timer: how long the event loop was ever held up.
  QElapsedTimer sinceTick;
  qint64 largestGap = 0;
  QTimer stallProbe;
  if (options.stats) {
    // Each tick measures the time since the one before and keeps the maximum. Ticks at 10, 20 and
    // 270 ms give 250; a loop that is never held up still shows about 10, not 0.
    QObject::connect(&stallProbe, &QTimer::timeout, &stallProbe,
                     [&] { largestGap = std::max(largestGap, sinceTick.restart()); });
    stallProbe.setTimerType(Qt::PreciseTimer);
    stallProbe.start(10);
    // No tick can arrive until events are processed, so the first gap also covers the work between
    // here and the start of the loop, addJob included.
    sinceTick.start();
  }

  QEventLoop loop;
  QString id;
  bool ended = false;
  QObject::connect(&engine, &TransferEngine::jobFinished, &loop, [&](const QString& finished) {
    // The lambda holds id by reference, since it is connected before addJob returns the value to
    // compare with.
    if (finished == id) {
      ended = true;
      loop.quit();
    }
  });
  id = engine.addJob(request, true);
  // The shared pointer keeps the job alive past engine.close(), so that its final status can still
  // be read for the summary and the exit status.
  std::shared_ptr<const TransferJob> job;
  for (const auto& candidate : engine.jobs()) {
    if (candidate->id == id) {
      job = candidate;
    }
  }

  Interrupts interrupts;
  int interruptedBy = 0;
  QObject::connect(&interrupts, &Interrupts::interrupted, &engine, [&](int signalNumber) {
    // The first signal decides the exit status: SIGINT followed by SIGTERM still gives 130.
    // Cancelling does not leave the loop by itself; that waits for jobFinished, so the engine can
    // end the job properly.
    if (interruptedBy == 0) {
      interruptedBy = signalNumber;
    }
    engine.cancelJob(id);
  });

  // Stays empty under --quiet, hence the tests before each use.
  std::optional<ProgressDisplay> display;
  if (!options.quiet) {
    display.emplace(*job, ProgressDisplay::stderrIsTerminal() ? ProgressDisplay::Mode::terminal
                                                              : ProgressDisplay::Mode::log);
  }
  if (display) {
    QObject::connect(&engine, &TransferEngine::changed, &loop, [&] { display->update(); });
  }
  // A quit() sent before exec() has no effect, so a job that had already ended would leave the
  // loop waiting for a signal that has passed. The flag remembers it.
  if (!ended) {
    loop.exec();
  }
  if (display) {
    display->finish();
  }
  // Read before engine.close(), so the time spent closing is not part of the reported duration.
  const double seconds = double(elapsed.elapsed()) / 1000.0;
  // The job's end is announced once its records are written (the summary says whether they
  // were); the engine goes only once it has closed.
  QCoro::waitFor(engine.close());
  // The report supplies both the summary and the choice between exit statuses 0, 3 and 4 below.
  const TransferRunReport report = engine.runReport(id);
  const QByteArray summary = importSummary(*job, report, seconds);
  // Printed under --quiet as well, which silences only the progress display and diagnostics. It
  // goes to standard output, while usage errors go to standard error.
  std::fwrite(summary.constData(), 1, size_t(summary.size()), stdout);
  if (options.stats) {
    std::printf("peak memory: %s; largest event-loop gap: %lld ms\n",
                qPrintable(formatBytes(peakResidentBytes())), static_cast<long long>(largestGap));
  }
  std::fflush(stdout);
  switch (job->status) {
    case TransferStatus::completed:
      // Missing files take precedence over a history failure: when both happened the status is 4,
      // and 3 is not reported.
      if (!report.missingFiles.isEmpty()) {
        return 4;
      }
      return report.historyFailure.isEmpty() ? 0 : 3;
    case TransferStatus::cancelled:
      // 128 and the signal, as a shell reports a process that the signal ended.
      return 128 + (interruptedBy != 0 ? interruptedBy : 2);
    default:
      // Every status other than completed and cancelled counts as a failure, including one added
      // to TransferStatus later.
      return 1;
  }
}

}  // namespace corvanta::cli
