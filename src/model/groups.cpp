// Linked groups by union-find over the years alone (at most 100 of them):
// the years of one measurement are joined, and so are the first years of
// one point's measurements; a point then belongs with its years.
#include "model/groups.h"

#include <algorithm>
#include <numeric>

namespace model {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

class UnionFind {
 public:
  explicit UnionFind(int n) : parent_(at(n)) { std::iota(parent_.begin(), parent_.end(), 0); }
  int find(int a) {
    while (parent_[at(a)] != a) a = parent_[at(a)] = parent_[at(parent_[at(a)])];
    return a;
  }
  void join(int a, int b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[at(std::max(a, b))] = std::min(a, b);
  }

 private:
  std::vector<int> parent_;
};

}  // namespace

int LinkedGroups::points_in(int group) const {
  return static_cast<int>(std::count(of_point.begin(), of_point.end(), group));
}

int LinkedGroups::years_in(int group) const {
  return static_cast<int>(std::count(of_year.begin(), of_year.end(), group));
}

LinkedGroups linked_groups(int npt, int nann, const std::vector<Measurement>& data) {
  UnionFind years(nann);
  std::vector<int> first_year(at(npt), -1);  // of each point, 0-based
  std::vector<bool> covered(at(nann), false);
  for (const Measurement& m : data) {
    int& f = first_year[at(m.point - 1)];
    if (f < 0) f = m.first - 1;
    years.join(f, m.first - 1);
    for (int t = m.first - 1; t < m.last; ++t) {
      covered[at(t)] = true;
      if (t + 1 < m.last) years.join(t, t + 1);
    }
  }

  LinkedGroups g;
  g.of_point.assign(at(npt), -1);
  g.of_year.assign(at(nann), -1);
  std::vector<int> number(at(nann), -1);  // group number of each year root
  for (int j = 0; j < npt; ++j) {
    if (first_year[at(j)] < 0) continue;
    int& n = number[at(years.find(first_year[at(j)]))];
    if (n < 0) n = g.count++;
    g.of_point[at(j)] = n;
  }
  for (int t = 0; t < nann; ++t) {
    if (!covered[at(t)]) continue;
    int& n = number[at(years.find(t))];
    if (n < 0) n = g.count++;
    g.of_year[at(t)] = n;
  }
  std::vector<int> size(at(g.count), 0);
  for (int n : g.of_point)
    if (n >= 0) ++size[at(n)];
  for (int n : g.of_year)
    if (n >= 0) ++size[at(n)];
  for (int n = 1; n < g.count; ++n)
    if (size[at(n)] > size[at(g.main)]) g.main = n;
  return g;
}

}  // namespace model
