/*
 * Holds the usage texts of the program and of each command in English and Japanese as fixed
 * strings, and HelpText picks one by topic and language. An empty topic gives the program's
 * overview, and an unknown topic gives an empty string, so a caller can tell the two apart. Each
 * English text has a Japanese pair with the same options, defaults and limits, and a change to one
 * belongs in the other too.
 */
#include "cli/help_text.h"

namespace cli {
namespace {

// The exit statuses at its end mirror cli::ExitStatus: 141 is 128 plus SIGPIPE's 13, the way
// kOutputGone is built, and 129/130/143 are 128 plus SIGHUP 1, SIGINT 2 and SIGTERM 15. The 80
// columns quoted for --wide is Console::kDefaultWidth. The options listed are CommonOptions' three
// plus help and version, so changing any of these means changing this text and its Japanese pair.
constexpr char kProgramEnglish[] =
    "usage: korvalo-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
    "\n"
    "Measures drives as the Korvalo window does, from a terminal.\n"
    "\n"
    "commands:\n"
    "  run       measure up to four folders' drives at once\n"
    "  queue     deep-queue tests: MB/s, IOPS and latency percentiles\n"
    "  history   list, show, compare, export or import the runs kept\n"
    "  drives    the drives a run can measure\n"
    "  presets   the deep-queue presets and the tests each runs\n"
    "  sustained a long write: how long a drive keeps its speed\n"
    "  help      help on a command\n"
    "\n"
    "options of every command:\n"
    "  -o, --output FILE  the results into FILE instead of standard output\n"
    "  -q, --quiet        no progress line and no notes: results and errors only\n"
    "  -w, --wide         tables as wide as they take (else the terminal's width,\n"
    "                     80 columns off a terminal)\n"
    "  -h, --help         help;  -V, --version  the program's version\n"
    "  --                 the end of the options\n"
    "Short options may be combined: -jq. Texts follow LC_MESSAGES (Japanese or\n"
    "English).\n"
    "\n"
    "Exit status: 0 done, 1 a row or test failed, 2 usage, 3 a drive did not\n"
    "answer, 4 a work file could not be removed, 129/130/143 after SIGHUP/\n"
    "SIGINT/SIGTERM, 141 the output's reader went away. See korvalo-cli(1).\n";

// Carries the same commands, options and exit statuses as kProgramEnglish; the option names and
// signal names stay in Latin letters so they can be typed as shown.
constexpr char kProgramJapanese[] =
    "使い方: korvalo-cli [オプション] コマンド [引数]\n"
    "\n"
    "Korvalo のウィンドウと同じ測定を端末から行います。\n"
    "\n"
    "コマンド:\n"
    "  run       最大 4 つのフォルダーのドライブを同時に測る\n"
    "  queue     キュー深度テスト: MB/s、IOPS、遅延のパーセンタイル\n"
    "  history   記録の一覧・表示・比較・書き出し・取り込み\n"
    "  drives    測れるドライブ\n"
    "  presets   キュー深度テストの組と、それぞれが行うテスト\n"
    "  sustained 連続書込: ドライブが速さをどこまで保つか\n"
    "  help      コマンドの説明\n"
    "\n"
    "どのコマンドにも使えるオプション:\n"
    "  -o, --output FILE  結果を標準出力ではなく FILE に書く\n"
    "  -q, --quiet        進み具合も注記も出さない (結果とエラーだけ)\n"
    "  -w, --wide         表を必要なだけ広く (ふだんは端末の幅、端末でなければ\n"
    "                     80 桁)\n"
    "  -h, --help         説明  -V, --version  版\n"
    "  --                 オプションの終わり\n"
    "短いオプションはまとめられます: -jq。文章は LC_MESSAGES に従います\n"
    "(日本語か英語)。\n"
    "\n"
    "終了ステータス: 0 完了、1 行かテストの失敗、2 使い方の誤り、3 ドライブが\n"
    "応答しない、4 作業ファイルを削除できない、129/130/143 SIGHUP/SIGINT/\n"
    "SIGTERM の後、141 出力の読み手がいなくなった。korvalo-cli(1) を参照。\n";

// The BLOCK_KB and COUNT lists are written out here rather than taken from run::BlockSizesKb() and
// run::RepeatCounts(), so they must be kept equal to those lists by hand. The same holds for the
// default row of 8 KB x 128, which must match run::kDefaultBlockKb and run::kDefaultCount, and for
// "up to four", which must match run::kRowCount. The c:8:128 example follows ParseRow's rule that
// a one-letter path names a drive, which is why a folder named c needs ./c.
constexpr char kRunEnglish[] =
    "usage: korvalo-cli run [-j|--json] [--no-history] [-y|--yes]\n"
    "                       [-r|--row PATH:BLOCK_KB:COUNT[:random]]...\n"
    "\n"
    "Runs up to four rows at once, each writing and reading a work file\n"
    "(bench00N.tmp) in folder PATH, removed afterwards. PATH may be a drive's\n"
    "letter as `drives` lists it (c:8:128); ./c is a folder named c. Without\n"
    "--row: one row in the current folder at 8 KB x 128.\n"
    "\n"
    "  -r, --row     a row; BLOCK_KB one of 8, 16, 32, 64, 128, 256, 512, 1024,\n"
    "                2048, 4096; COUNT one of 128, 256, 512, 1024, 2048, 4096,\n"
    "                8192, 16384; ':random' adds the random phases\n"
    "  -j, --json    one JSON line per row (the history's record)\n"
    "  --no-history  keep nothing in the history\n"
    "  -y, --yes     start even where the work files would not fit\n"
    "Rates are MiB/s (1 MiB = 1,048,576 bytes).\n";

// The usage's continuation line is indented one column more than in English. "usage: " is 7
// columns, while "使い方: " takes 8 on a terminal that draws each of its three characters two columns
// wide, so the brackets still line up under the first option.
constexpr char kRunJapanese[] =
    "使い方: korvalo-cli run [-j|--json] [--no-history] [-y|--yes]\n"
    "                        [-r|--row PATH:BLOCK_KB:COUNT[:random]]...\n"
    "\n"
    "最大 4 行を同時に測ります。各行はフォルダー PATH に作業ファイル\n"
    "(bench00N.tmp) を書いて読み、終われば削除します。PATH は drives が示す\n"
    "ドライブ文字でも構いません (c:8:128)。c という名のフォルダーは ./c です。\n"
    "--row がなければ、今のフォルダーで 8 KB × 128 の 1 行です。\n"
    "\n"
    "  -r, --row     1 行。BLOCK_KB は 8, 16, 32, 64, 128, 256, 512, 1024, 2048,\n"
    "                4096、COUNT は 128, 256, 512, 1024, 2048, 4096, 8192, 16384\n"
    "                のどれか。':random' でランダムアクセスも測る\n"
    "  -j, --json    1 行ごとに JSON を 1 行 (履歴の記録)\n"
    "  --no-history  履歴に何も残さない\n"
    "  -y, --yes     作業ファイルが空きに収まらなくても始める\n"
    "速度は MiB/秒 (1 MiB = 1,048,576 バイト) です。\n";

// Here MB/s is decimal (1,000,000 bytes) while run reports MiB/s, so figures from the two commands
// are not in the same unit. The defaults quoted (1024 MiB, 5 loops, 5 seconds) and the ranges 1-9
// and 0.1-60 belong to engine::kQueueFileMiB, kQueueLoops and kQueueLoopSeconds, from which
// QueueCommand takes its defaults. "RND4K Q32T16" is quoted because the name holds a space and
// must reach the parser as one argument.
constexpr char kQueueEnglish[] =
    "usage: korvalo-cli queue [-j|--json] [--no-history] [-p|--preset NAME]\n"
    "                         [-t|--test NAME]... [--mix PERCENT] [--size MiB]\n"
    "                         [--loops N] [--seconds S] PATH\n"
    "\n"
    "Runs deep-queue tests on the drive of folder PATH (or of a drive's letter):\n"
    "a test file (korvalo-queue.tmp) is made there, filled once, read and written\n"
    "with many requests in flight, and removed afterwards. Each test runs as a\n"
    "read, then as a write. MB/s counts 1 MB as 1,000,000 bytes.\n"
    "\n"
    "  -p, --preset  a preset's tests: standard (default), nvme, real (see\n"
    "                korvalo-cli presets)\n"
    "  -t, --test    a test instead: SEQ or RND, the block size, -Q<depth>T<threads>,\n"
    "                such as SEQ1M-Q8T1 or \"RND4K Q32T16\"; -MIX70 runs it mixed\n"
    "                too, 70 % reads; may be repeated\n"
    "  --mix         every test also mixed, with this share of reads (0-100)\n"
    "  --size        the test file's size in MiB (default 1024)\n"
    "  --loops       loops per test, 1-9 (default 5); their median is reported\n"
    "  --seconds     each loop's time, 0.1-60 (default 5)\n"
    "  -j, --json    one JSON line per test (the history's record)\n"
    "  --no-history  keep nothing in the history\n";

// Same options, defaults and ranges as kQueueEnglish; the placeholders NAME, PERCENT and N become
// Japanese words, while option names and test-name examples stay as typed.
constexpr char kQueueJapanese[] =
    "使い方: korvalo-cli queue [-j|--json] [--no-history] [-p|--preset 名前]\n"
    "                          [-t|--test 名前]... [--mix 割合] [--size MiB]\n"
    "                          [--loops 回数] [--seconds 秒] PATH\n"
    "\n"
    "フォルダー PATH (またはドライブ文字) のドライブでキュー深度テストを行います。\n"
    "テストファイル (korvalo-queue.tmp) を作って一度満たし、多数の要求を同時に\n"
    "出して読み書きし、最後に削除します。各テストは読み込み、書き込みの順です。\n"
    "MB/s の 1 MB は 1,000,000 バイトです。\n"
    "\n"
    "  -p, --preset  組のテスト: standard (既定)、nvme、real\n"
    "                (korvalo-cli presets が中身を示します)\n"
    "  -t, --test    個別のテスト: SEQ か RND、ブロックサイズ、-Q<深さ>T<スレッド>。\n"
    "                例 SEQ1M-Q8T1、\"RND4K Q32T16\"。-MIX70 で読み 70 % の混合も\n"
    "                測る。繰り返せます\n"
    "  --mix         どのテストも混合でも測る (読みの割合 0-100)\n"
    "  --size        テストファイルの大きさ (MiB、既定 1024)\n"
    "  --loops       テストごとの回数 1-9 (既定 5)。その中央値を示します\n"
    "  --seconds     1 回の時間 0.1-60 秒 (既定 5)\n"
    "  -j, --json    テストごとに JSON を 1 行 (履歴の記録)\n"
    "  --no-history  履歴に何も残さない\n";

// The defaults stated here (1024 KiB blocks, depth 8 and a 60 s rest) are also written in
// SustainedCommand's fields and comments, and --percent's range "above 0, to 100" matches
// SustainedCommand::percent. The text says the write ends at the first limit given, which agrees
// with SustainedCommand holding size, percent and seconds as three separate optionals.
constexpr char kSustainedEnglish[] =
    "usage: korvalo-cli sustained [-j|--json] [--no-history] [--size GiB |\n"
    "                             --percent N | --seconds S] [--block KiB]\n"
    "                             [--depth Q] [--rest S | --no-recovery]\n"
    "                             [-y|--yes] PATH\n"
    "\n"
    "Writes one file (korvalo-sustained.tmp) front to back on the drive of folder\n"
    "PATH, far beyond what a fast cache holds, and removes it: then says each level\n"
    "the drive wrote at and where it began, the average and the slowest 1 %.\n"
    "It ends at the first of the limits given. None given: once the speed has been\n"
    "steady below the starting rate for 8 GiB or 60 s after a fall, or at 80 % of\n"
    "the free space; a trial of a few seconds first says how long that may take.\n"
    "5 % of the file system and 2 GiB always stay free. A flash drive wears with\n"
    "every byte: above 8 GiB a terminal is asked first, and anything else needs\n"
    "--yes.\n"
    "After a write that fell, the file is removed, the drive rests, and a second\n"
    "write runs until its first fall: how much of the fast part came back.\n"
    "Ctrl-C stops it and keeps what was written before, marked as stopped.\n"
    "The result is kept in the history, a stopped one too.\n"
    "\n"
    "  --size      write this many GiB at most\n"
    "  --percent   write this share of the free space at most (above 0, to 100)\n"
    "  --seconds   write for this long at most\n"
    "  --block     each request's size in KiB, a multiple of 4 (default 1024)\n"
    "  --depth     requests kept in flight, 1-256 (default 8)\n"
    "  --rest      seconds to rest before the recovery's write (default 60)\n"
    "  --no-recovery  no rest and no second write\n"
    "  -j, --json  the result as one JSON line (the history's record)\n"
    "  --no-history  keep nothing of it in the history\n"
    "  -y, --yes   write without asking, however much\n";

// States the same limits, the 5 % and 2 GiB reserve, the 8 GiB question and the recovery rest as
// the English text, and a change to either must keep them equal.
constexpr char kSustainedJapanese[] =
    "使い方: korvalo-cli sustained [-j|--json] [--no-history] [--size GiB |\n"
    "                              --percent 割合 | --seconds 秒] [--block KiB]\n"
    "                              [--depth Q] [--rest 秒 | --no-recovery]\n"
    "                              [-y|--yes] PATH\n"
    "\n"
    "フォルダー PATH のドライブにファイル (korvalo-sustained.tmp) を先頭から\n"
    "高速キャッシュに収まらないほど書き、削除します。そして書き込みの速さの段と\n"
    "その始まり、平均、最も遅い 1 % を示します。指定した上限のどれかに達したら\n"
    "終わります。指定なし: 落ち込んだ後に最初より遅い速さで 8 GiB か 60 秒\n"
    "安定して書いたとき、または空きの 80 %。先に数秒試し書きして所要時間を\n"
    "見積もります。ファイルシステムの 5 % と 2 GiB は必ず空けておきます。\n"
    "フラッシュのドライブは書いた分すり減ります:\n"
    "8 GiB を超えるときは端末で確かめ、端末でなければ --yes が必要です。\n"
    "落ち込んだときは、ファイルを削除して休ませた後、最初の落ち込みまで\n"
    "もう一度書きます: 速い部分がどれだけ戻ったか。\n"
    "Ctrl-C で中止すると、それまでの結果を中止と記して示します。結果は中止した\n"
    "ものも履歴に残します。\n"
    "\n"
    "  --size      書く量の上限 (GiB)\n"
    "  --percent   空きのうち書く割合の上限 (0 より大きく 100 まで)\n"
    "  --seconds   書く時間の上限 (秒)\n"
    "  --block     要求の大きさ (KiB、4 の倍数、既定 1024)\n"
    "  --depth     同時に出す要求の数 1-256 (既定 8)\n"
    "  --rest      回復の書き込みの前に休む秒数 (既定 60)\n"
    "  --no-recovery  休みも 2 回目の書き込みもしない\n"
    "  -j, --json  結果を JSON 1 行で (履歴の記録)\n"
    "  --no-history  履歴に何も残さない\n"
    "  -y, --yes   量にかかわらず確かめずに書く\n";

// The default of 20 newest records is HistoryCommand::newest's initial value. The formats csv,
// jsonl and md stand for ExportFormat's Csv, JsonLines and Markdown, and --kind rows|tests stands
// for RecordKinds, whose All is what leaving out --kind gives.
constexpr char kHistoryEnglish[] =
    "usage: korvalo-cli history list [-a|--all] [-n|--newest N] [--host NAME]\n"
    "                                [-j|--json]\n"
    "       korvalo-cli history show ID [-j|--json]\n"
    "       korvalo-cli history compare ID [ID] [--host NAME]\n"
    "       korvalo-cli history export -f|--format csv|jsonl|md\n"
    "                                  [--kind rows|tests] [--include-identity]\n"
    "       korvalo-cli history import [--host NAME] FILE...\n"
    "\n"
    "The runs, deep-queue tests and sustained writes kept in\n"
    "$XDG_DATA_HOME/korvalo/history.jsonl.\n"
    "An ID may be a prefix, in any case, that names one record.\n"
    "list: the newest 20 records (--newest N, --all), newest first; --host NAME\n"
    "only that host's; a host column where the records come from several. The\n"
    "sustained writes follow in a table of their own.\n"
    "show: a row's report, or a test's figures and the fio line that repeats it.\n"
    "compare: two rows or two tests, the earlier first; with one ID, its previous\n"
    "run of the same drive and settings (or test), or with --host NAME the latest\n"
    "such run on that host. Tests are judged against their loops' spread.\n"
    "Sustained writes compare only with writes of the same drive.\n"
    "export: newest first; CSV holds one table, of the rows unless --kind tests;\n"
    "host names and serial numbers only with --include-identity. Sustained\n"
    "writes go only into JSON Lines (without --kind).\n"
    "import: JSON Lines from another host's history or export; each line is\n"
    "checked, kept once by its ID, and the rejected ones named by line number.\n";

// The subcommand keywords list, show, compare, export and import stay in English, as they must be
// typed; only the placeholders and the explanations are translated.
constexpr char kHistoryJapanese[] =
    "使い方: korvalo-cli history list [-a|--all] [-n|--newest 件数] [--host 名前]\n"
    "                                 [-j|--json]\n"
    "        korvalo-cli history show ID [-j|--json]\n"
    "        korvalo-cli history compare ID [ID] [--host 名前]\n"
    "        korvalo-cli history export -f|--format csv|jsonl|md\n"
    "                                   [--kind rows|tests] [--include-identity]\n"
    "        korvalo-cli history import [--host 名前] FILE...\n"
    "\n"
    "$XDG_DATA_HOME/korvalo/history.jsonl に残した実行、キュー深度テストと\n"
    "連続書込です。\n"
    "ID は 1 件に決まる先頭部分で足ります (大文字小文字は問いません)。\n"
    "list: 新しい 20 件 (--newest 件数、--all)。新しい順。--host 名前 でその\n"
    "ホストだけ。複数のホストの記録があればホストの列が付きます。連続書込\n"
    "は別の表で続けます。\n"
    "show: 行の結果、またはテストの数値と、それを繰り返す fio のコマンド行。\n"
    "compare: 2 つの行かテストを古い順に。ID が 1 つなら同じドライブ・同じ設定\n"
    "(テスト) の前回と、--host 名前 ならそのホストの最新の同じ測定と比べます。\n"
    "テストは回ごとのばらつきと比べて判断します。\n"
    "連続書込は同じドライブの連続書込とだけ比べます。\n"
    "export: 新しい順。CSV は表 1 つで、--kind tests でなければ行の表です。\n"
    "ホスト名とシリアル番号は --include-identity のときだけ。連続書込は\n"
    "JSON Lines (--kind なし) にだけ書き出します。\n"
    "import: 他のホストの履歴か書き出しの JSON Lines。1 行ずつ確かめ、ID ごとに\n"
    "1 件だけ残し、取り込めない行は行番号で示します。\n";

// GiB is spelled out as 2^30 bytes because RunDrivesCommand formats sizes with BinarySizeText:
// 270,582,939,648 bytes is shown as 252.0 GiB.
constexpr char kDrivesEnglish[] =
    "usage: korvalo-cli drives [-j|--json]\n"
    "\n"
    "The drives the window's lists offer: letter, mount point, file system, size\n"
    "and free space (GiB: 2^30 bytes), model and serial number.\n";

constexpr char kDrivesJapanese[] =
    "使い方: korvalo-cli drives [-j|--json]\n"
    "\n"
    "ウィンドウの一覧に出るドライブ: 文字、マウントポイント、ファイルシステム、容量と\n"
    "空き (GiB: 2^30 バイト)、モデル、シリアル番号。\n";

// Names no preset itself; the names standard, nvme and real appear in the queue texts instead.
constexpr char kPresetsEnglish[] =
    "usage: korvalo-cli presets\n"
    "\n"
    "The deep-queue presets that queue --preset takes, and the tests each runs.\n";

constexpr char kPresetsJapanese[] =
    "使い方: korvalo-cli presets\n"
    "\n"
    "queue --preset がとる組と、それぞれが行うテスト。\n";

// Returned when the topic is help itself.
constexpr char kHelpEnglish[] = "usage: korvalo-cli help [COMMAND]\n";
constexpr char kHelpJapanese[] = "使い方: korvalo-cli help [コマンド]\n";

}  // namespace

std::string HelpText(std::string_view topic, wording::Language language) {
  // Every language other than Japanese gets the English texts.
  const bool japanese = language == wording::Language::Japanese;
  if (topic.empty()) return japanese ? kProgramJapanese : kProgramEnglish;
  if (topic == "run") return japanese ? kRunJapanese : kRunEnglish;
  if (topic == "queue") return japanese ? kQueueJapanese : kQueueEnglish;
  if (topic == "sustained") return japanese ? kSustainedJapanese : kSustainedEnglish;
  if (topic == "history") return japanese ? kHistoryJapanese : kHistoryEnglish;
  if (topic == "drives") return japanese ? kDrivesJapanese : kDrivesEnglish;
  if (topic == "presets") return japanese ? kPresetsJapanese : kPresetsEnglish;
  if (topic == "help") return japanese ? kHelpJapanese : kHelpEnglish;
  // The comparisons are exact and case-sensitive, so "Run", or a topic with no text here such as
  // "version", gives an empty string rather than the program's text.
  return {};
}

}  // namespace cli
