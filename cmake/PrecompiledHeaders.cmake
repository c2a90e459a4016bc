# Precompiled-header sets (see quandrel_precompiled_headers). "base" serves
# every library and program; its test flavour adds GoogleTest and GoogleMock.
# The headers are the standard library, asio and JSON, which nearly every file
# reaches through runtime/ and which otherwise take most of each compile.
#
# A library built on a heavy toolkit (Qt, FFmpeg) gets a set of its own:
# declare it here with the base headers plus the toolkit's, linking the
# toolkit's targets, and name it in quandrel_library(... PCH <set>). A file
# compiles with one precompiled header, so a set repeats the base headers.
set(QUANDREL_BASE_PCH_HEADERS
  <algorithm> <array> <atomic> <cassert> <cerrno> <charconv> <chrono> <cmath>
  <compare> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <exception> <expected> <filesystem> <fstream> <functional>
  <future> <iterator> <limits> <map> <memory> <mutex> <optional> <random>
  <set> <span> <stdexcept> <string> <string_view> <system_error> <thread>
  <type_traits> <unordered_map> <unordered_set> <utility> <variant> <vector>
  <asio/connect.hpp> <asio/error.hpp> <asio/executor_work_guard.hpp>
  <asio/io_context.hpp> <asio/ip/tcp.hpp> <asio/ip/udp.hpp> <asio/post.hpp>
  <asio/read.hpp> <asio/steady_timer.hpp> <asio/write.hpp>
  <nlohmann/json.hpp>)
set(QUANDREL_BASE_PCH_LINK asio nlohmann_json::nlohmann_json Threads::Threads)

if(QUANDREL_PCH)
  quandrel_precompiled_headers(NAME base HEADERS ${QUANDREL_BASE_PCH_HEADERS} LINK ${QUANDREL_BASE_PCH_LINK})
endif()
