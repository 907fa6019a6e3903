// Load check of zelvoran-devserver's search site: 100 client threads, each with one kept-alive HTTPS
// connection, against a server that holds every answer back for 200 ms. Prints requests per second.
// With 100 clients each waiting 200 ms per answer, 500 requests/s is the ceiling the server should
// come close to.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/devserver_process.h"
#include "support/text_codec.h"

namespace {

// CPU seconds (user + system) the process has used so far, from /proc.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name, field 2, stands in parentheses and may itself hold spaces or a closing one,
  // so the cut is made at the last ")". Skipping two characters passes ") " and lands on field 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // Counting starts at 3 to keep the numbering of /proc's stat line; fields 14 and 15 are the user
  // and system time in clock ticks. At 100 ticks a second, 150 + 50 ticks give 2.0 s.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = 100;
  const int latencyMs = 200;
  // Text that is not a number becomes 0, which puts the deadline at the start, so hardly a request
  // is sent.
  const auto duration = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 10);
  // At the ceiling of 500 requests/s this cap is reached after 40 s, so it does not cut the
  // default 10 s short.
  const int requestLimit = 20000;

  zv::test::DevserverProcess server({.latencyMs = latencyMs});
  zv::TextCodec codec;
  std::vector<std::string> keywords;
  const char* regions[] = {"北京", "上海", "青岛", "烟台", "潍坊", "杭州", "成都", "深圳", "济南", "临沂"};
  const char* words[] = {"装修公司", "装饰公司", "家装", "网站建设", "网络推广"};
  const char* suffixes[] = {"哪家好", "价格", "排名", ""};
  // 10 regions x 5 words x 4 suffixes make 200 keywords, encoded before the clock and the CPU
  // readings start.
  for (const char* region : regions) {
    for (const char* word : words) {
      for (const char* suffix : suffixes)
        keywords.push_back(codec.urlEncode(std::string(region) + word + suffix));
    }
  }

  std::atomic<int> issued{0};
  std::atomic<int> failed{0};
  std::atomic<long long> bytes{0};
  // Each thread appends only to the list at its own index, so no lock is needed; the lists are
  // read after the join.
  std::vector<std::vector<double>> latencies(clients);
  const double serverCpuBefore = cpuSeconds(server.pid());
  const double clientCpuBefore = cpuSeconds(getpid());
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + duration;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    // The index is captured by value because the loop goes on changing it; the rest is by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, c] {
      httplib::SSLClient client("127.0.0.1", server.searchPort());
      client.set_ca_cert_path(server.caFile().c_str());
      client.enable_server_certificate_verification(true);
      client.set_keep_alive(true);
      client.set_read_timeout(30, 0);
      // The deadline is checked only between requests, so one already sent is still waited for and
      // the measured time can run past the chosen duration.
      for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
        // The atomic counter gives each request its own number across all clients, which picks
        // both its keyword and its kind of page.
        int number = issued.fetch_add(1);
        if (number >= requestLimit) break;
        const std::string& keyword = keywords[static_cast<size_t>(number) % keywords.size()];
        // Like the rank check: PC pages uncompressed, mobile pages with the mobile header block.
        bool mobile = number % 2 == 1;
        auto before = std::chrono::steady_clock::now();
        auto answer = mobile
                          ? client.Get("/from=844b/s?word=" + keyword + "&ms=1",
                                       httplib::Headers{{"Accept-Encoding", "gzip, deflate, sdch, br"}})
                          : client.Get("/s?wd=" + keyword, httplib::Headers{{"Accept-Encoding", "identity"}});
        // A transfer that failed has no response, so that is tested before the status is read.
        // Failures are left out of the latencies and the byte count.
        if (!answer || answer->status != 200) {
          failed.fetch_add(1);
          continue;
        }
        bytes.fetch_add(static_cast<long long>(answer->body.size()));
        latencies[static_cast<size_t>(c)].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double serverCpu = cpuSeconds(server.pid()) - serverCpuBefore;
  const double clientCpu = cpuSeconds(getpid()) - clientCpuBefore;

  std::vector<double> all;
  for (const auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  auto percentile = [&all](double p) {
    // The fraction is cut to a whole index: with 5000 answers, p99 reads index 4949 (0.99 x 4999 =
    // 4949.01). An empty list is caught first, as its size minus one would wrap around.
    return all.empty() ? 0.0 : all[static_cast<size_t>(p * (all.size() - 1))];
  };
  std::printf("devserver load: %d clients, latency %d ms, %zu distinct keywords per engine\n", clients,
              latencyMs, keywords.size());
  std::printf("answers: %zu in %.1f s = %.1f requests/s (ceiling %d), failed %d\n", all.size(), seconds,
              static_cast<double>(all.size()) / seconds, clients * 1000 / latencyMs, failed.load());
  std::printf("answer time: p50 %.1f ms, p99 %.1f ms, max %.1f ms; decoded %.1f MB/s\n", percentile(0.5),
              percentile(0.99), all.empty() ? 0.0 : all.back(),
              static_cast<double>(bytes.load()) / seconds / 1e6);
  std::printf("server CPU: %.2f s in all, %.2f ms per answer; the clients used %.2f s CPU (same machine)\n",
              serverCpu, all.empty() ? 0.0 : serverCpu * 1000 / static_cast<double>(all.size()), clientCpu);
  // A single failed request makes the exit status 1, whatever rate was reached.
  return failed.load() == 0 ? 0 : 1;
}
