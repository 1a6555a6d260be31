#!/usr/bin/env bash
# A bounded libFuzzer run of the history reader: builds tests/history/fuzz_reader.cpp and the
# history floor's sources with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer),
# links the floors below it as the main build made them, seeds the corpus with a real record and
# hostile lines, and runs for FUZZ_SECONDS (15 by default). Exits 77 (skipped) where clang or
# libFuzzer is not installed.
#   run_fuzz.sh <source folder> <work folder> <library>...
set -euo pipefail
source_dir=$1 work=$2; shift 2
seconds=${FUZZ_SECONDS:-15}
clang=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$clang" ]; then echo "skipped: clang++ is not installed"; exit 77; fi
mkdir -p "$work/corpus"
probe="$work/probe.cpp"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe"
if ! "$clang" -fsanitize=fuzzer "$probe" -o "$work/probe" 2>/dev/null; then
  echo "skipped: clang++ has no libFuzzer here (libclang-rt-14-dev)"; exit 77
fi
"$clang" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$source_dir" "$source_dir/tests/history/fuzz_reader.cpp" \
  "$source_dir"/history/{json,field_reader,drive_fields,record_line,history_reader,history_record,comparison,queue_record,queue_record_line,sustained_record_line}.cpp \
  "$@" -lmount -ludev -luring -laio -lpthread -o "$work/fuzz_reader"
# A real line to start from, the hostile lines that once cost the reader dear, and a few shapes
# around them.
"$work/make_fuzz_seed" "$work/corpus"
printf '{"schema":1}\n' >"$work/corpus/small"
printf '[1,{"a":"\\ud83d\\ude00"}]' >"$work/corpus/json"
"$work/fuzz_reader" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work/corpus" 2>&1 | tail -15
