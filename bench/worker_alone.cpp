// korvalo_bench_worker_alone: one worker measuring one row (8 KB x 128 in the folder given),
// started as soon as the program runs, with nothing else: the reference korvalo_bench_cli_startup
// measures korvalo-cli's start-up against.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/RunDisk.h"
#include "engine/bench_messages.h"
#include "system/file_io.h"
#include "system/simple_message_loop.h"
#include "system/window_messages.h"

namespace {

class EndWatch final : public sys::MessageHandler {
 public:
  sys::LRESULT WndProc(sys::UINT message, sys::WPARAM, sys::LPARAM) override {
    ended_ |= message == engine::WM_BENCHEND || message == engine::WM_BENCHABORTED ||
              message == engine::WM_BENCHSTOPPED;
    return 0;
  }
  bool ended() const { return ended_; }

 private:
  bool ended_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvalo_bench_worker_alone FOLDER\n");
    return 2;
  }
  const std::string file = (std::filesystem::path(argv[1]) / "bench001.tmp").string();
  sys::SimpleMessageLoop loop;
  EndWatch watch;
  const sys::WindowRegistration window(watch, loop);
  engine::TRunDisk worker(true, file.c_str(), 8192, 128, window.handle(), 1, 'c', false);
  worker.Resume();
  loop.PumpUntil([&] { return watch.ended(); }, std::chrono::seconds(60));
  sys::DeleteFileA(file.c_str());
  return watch.ended() ? 0 : 1;
}
