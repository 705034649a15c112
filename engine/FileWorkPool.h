#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerThread;

// A small pool of worker threads for runs over many files, whose results
// must still come in the order of the files.
//
// The thread that drives a run (the coordinator) hands in one item per file:
// Work, which runs on a worker (decode and write one file into its stream),
// and Done, which runs on the coordinator once Work has finished and every
// earlier item's Done has run (log lines, counts, the destination tree,
// putting the file in place). Whatever is bound to order or to one thread
// stays in Done; Work touches only what its item owns and what stays
// unchanged while the pool runs. An item without Work keeps its place in
// the order only (a file that needs no worker, a message). An item's Begin,
// when it has one, runs on the coordinator as soon as the item is the one
// the coordinator waits for next (every earlier item's Done has run),
// whether its Work has finished or not: the file it writes is then the one
// whose progress DeliverHeadProgress shows, the place to name it.
//
// Submit returns at once while fewer items with Work than the window are in
// hand, so that the workers decode the next files while the coordinator
// finishes the earlier ones; with a full window it waits, running the Done
// of the items finished first. Items without Work count apart, against a
// window eight times larger: a run of tiny files behind a large one keeps
// the workers fed with the large files after them. While it waits the coordinator calls Poll every few
// milliseconds: the place to pass stop and pause on (Cancel, SetPaused).
//
// An item whose Work costs less than handing it over (a small file) goes
// in with SubmitSmall: it waits for the small items after it and goes to a
// worker with them, a batch of up to Batch() items that counts as one item
// of the window; each keeps its Begin and Done in its place. An item without
// Work handed in after them (a folder's log line) goes with them too, in its
// place, and does not cut the batch short.
//
// An item in hand may hold a descriptor or two (its source opened, its file
// written and not yet in place) and share one of its folder: the items in
// hand, of either kind and each item of a batch counted (those gathered for
// the next batch too), are at most an eighth of the descriptors the process
// may open (and never fewer than the workers), so that a run on many
// workers keeps its descriptors far below the limit, whatever it is.
//
// A Done may leave a step for later (AfterInHand): a file that failed for
// want of space while others were being written is tried again once they
// are all done and in place, and none is being written.
//
// Pause holds the workers before their next item, and a worker thread that
// an item runs on its worker (Attach) before its next buffer. Cancel starts
// no more Work and cancels the attached worker threads; the items keep their
// Done, which sees by its own state that its Work did not run or ended
// cancelled. Discard drops every item in hand without its Done (a stopped
// run: their files never go in place). The destructor cancels and discards.
class TFileWorkPool
{
public:
  static constexpr int MaxWorkers = 8;
  // The workers that Threads asks for: 0 for as many as the processors this
  // process may run on (its affinity), at most MaxWorkers; more for that
  // many, at most MaxWorkers; and never more than an eighth of the
  // descriptors the process may open (one below 16).
  static int WorkerCount(int Threads);

  // Threads as WorkerCount takes it; at least one worker runs. The first
  // worker's thread starts with the pool, each other one when an item with
  // Work waits and no worker started is free for it: a run of a few files
  // starts a few threads.
  explicit TFileWorkPool(int Threads);
  ~TFileWorkPool();

  TFileWorkPool(const TFileWorkPool&) = delete;
  TFileWorkPool& operator=(const TFileWorkPool&) = delete;

  int Workers() const { return FWorkers; }
  // The items with Work in hand at most: 4 per worker, within InHandLimit.
  std::size_t Window() const { return FWindow; }
  // The items in hand at most, of either kind (see above).
  std::size_t InHandLimit() const { return FInHandLimit; }
  // The small items a batch takes at most: as many as let every worker
  // have four batches in hand, within InHandLimit, and at most MaxBatch.
  std::size_t Batch() const { return FBatch; }
  static constexpr std::size_t MaxBatch = 8;
  // The workers that run batches at once at most: one less than the
  // workers, so that one worker stays free for the larger files; with one
  // or two workers, every worker.
  static constexpr int MaxBatchWorkers = MaxWorkers - 1;

  // Called on the coordinator while it waits (see above).
  void SetPoll(std::function<void()> Poll) { FPoll = std::move(Poll); }

  // Hands in an item (see above). Slot, given to Work, is the worker's
  // number, 0 to Workers() - 1: what a worker keeps for its items (an open
  // archive) is kept by slot. Work and Begin may be empty.
  void Submit(std::function<void(int Slot)> Work, std::function<void()> Done,
              std::function<void()> Begin = nullptr);
  // Hands in a small item (see above): gathered into the next batch, which
  // goes in when it is full or before anything else with Work goes in
  // (Submit, Drain, a step left for later). Work must not be empty.
  void SubmitSmall(std::function<void(int Slot)> Work, std::function<void()> Done,
                   std::function<void()> Begin = nullptr);
  // Runs the Done of every item in hand, waiting for their Work, then the
  // steps left for later.
  void Drain();
  // Coordinator side, from a Done: runs Step on the coordinator once every
  // item in hand now has run its Done and no Work runs, before any item
  // handed in later: at the next Submit, Drain or Settle, which wait for
  // the items in hand first. Discard drops it.
  void AfterInHand(std::function<void()> Step);
  // Runs the steps left for later now (waiting for the items in hand
  // first), unless called from a Done or such a step: for a coordinator
  // that looks at the destination before it hands in the next item.
  void Settle();
  // Cancels, waits for the Work that runs and drops every item in hand
  // without running its Done.
  void Discard();
  // Items in hand (handed in, their Done not run), each of a batch counted;
  // the small items gathered for the next batch are not in hand yet.
  std::size_t InHand() const;

  void SetPaused(bool Value);
  void Cancel();
  bool Cancelled() const;

  // Coordinator side, from Poll: hands on the progress of the item the
  // coordinator waits for (TWorkerThread::DeliverProgress of the thread it
  // attached), so that a large file shows its progress while it is written.
  void DeliverHeadProgress();

  // Worker side: the worker thread that the item running on Slot runs on
  // its worker (TWorkerThread::RunHere), so that pause and cancel reach it;
  // nullptr when it is done. A thread attached to a cancelled pool is
  // cancelled at once, to a paused one paused.
  void Attach(int Slot, TWorkerThread* Thread);

private:
  struct TItem
  {
    std::function<void(int)> Work;
    std::function<void()> Done;
    std::function<void()> Begin;
    bool Finished = false;
    bool HasWork = false;
    bool Begun = false;    // Begin has run: on the coordinator only
    int Slot = -1;         // the worker that runs its Work
    std::size_t Count = 1; // the items it stands for: a batch's
    bool Small = false;    // a batch of small items
  };
  // A small item gathered for the next batch, or an item without Work after
  // one.
  struct TSmall
  {
    std::function<void(int)> Work;
    std::function<void()> Done;
    std::function<void()> Begin;
  };

  void Loop(int Slot);
  // Runs the Done of the finished items at the head; with Wait, waits for
  // the head first (polling). The head's Begin runs first.
  void RunFinished(bool Wait);
  // Runs the Begin of the head, once.
  void BeginHead();
  // Under the lock: the item of the queue a free worker takes next (the
  // first one, or the first that is no batch while FBatchWorkers batches
  // run); the queue's end for none.
  std::deque<std::shared_ptr<TItem>>::iterator NextToRun();
  // Puts Item in hand (Count items) once the windows have room for it.
  void Enqueue(std::shared_ptr<TItem> Item);
  // Hands in the small items gathered so far as one batch.
  void SubmitGathered();
  // Whether the items in hand leave no room for Count more in either window.
  bool WindowFull(std::size_t Count) const;
  // Apply on each thread attached, under its slot's lock.
  void ForAttached(const std::function<void(TWorkerThread&)>& Apply);
  // Settle without its check for being called from a Done.
  void RunSteps();
  // Starts the next worker thread, on the coordinator; without a thread to
  // be had the pool goes on with the workers started, or throws when there
  // are none.
  void StartWorker();

  // The worker thread attached to a slot, under a lock of the slot's own:
  // a worker attaches and detaches a thread for every file, without waiting
  // on the pool's lock.
  struct TAttached
  {
    std::mutex Lock;
    TWorkerThread* Thread = nullptr;
  };

  mutable std::mutex FMutex;
  std::condition_variable FWork;             // workers wait for items, pause and quit
  std::condition_variable FFinished;         // the coordinator waits for items
  std::deque<std::shared_ptr<TItem>> FItems; // in hand, in order
  std::deque<std::shared_ptr<TItem>> FQueue; // Work not yet started
  std::unique_ptr<TAttached[]> FAttached;    // by slot
  int FRunning = 0;                          // items whose Work runs
  std::size_t FWorkInHand = 0;               // items in hand with Work
  std::size_t FCountInHand = 0;              // items in hand, each of a batch counted
  // Changed under FMutex, read without it where no wait depends on them.
  std::atomic<bool> FPaused = false;
  std::atomic<bool> FCancelled = false;
  bool FQuit = false;
  std::size_t FWindow = 0;
  std::size_t FInHandLimit = 0;
  std::size_t FBatch = 1;
  int FWorkers = 1;      // the worker threads at most, started as needed
  int FBatchWorkers = 1; // batches that run at once at most
  int FBatchesRunning = 0;
  std::function<void()> FPoll;
  // The coordinator's own: the steps left for later, and whether it runs a
  // Done or such a step now.
  std::deque<std::function<void()>> FSteps;
  bool FInStep = false;
  std::vector<TSmall> FGathered;      // the next batch
  std::size_t FGatheredWork = 0;      // its items with Work
  std::vector<std::jthread> FThreads; // last: they end before the rest goes
};
