// The threads of a run that works on chunks of frames side by side: one
// reader thread fills chunks in the run's order, workers each take the
// next chunk read and work on it, and the run's own thread takes the
// chunks back in order once their worker is done. At most MaxInFlight
// chunks exist at a time, so memory does not grow with the input, and a
// chunk written is filled again for a later part of the input: TChunk's
// Clear() makes it as a new one while it keeps the memory of its buffers,
// so the pipeline neither allocates nor clears new memory once it runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nax {

template <class TChunk>
class TChunkPipeline {
public:
    // read fills the next chunk on the reader thread and answers false when
    // it was the last one; it must not raise. work(worker, chunk) runs on
    // worker thread `worker` (0 .. workers - 1) and must not raise either.
    TChunkPipeline(int32_t workers, int32_t maxInFlight, std::function<bool(TChunk&)> read,
                   std::function<void(int32_t, TChunk&)> work)
        : WorkerCount(workers), MaxInFlight(maxInFlight), ReadChunk(std::move(read)), WorkOn(std::move(work))
    {
    }
    ~TChunkPipeline() { Stop(); }
    TChunkPipeline(const TChunkPipeline&) = delete;
    TChunkPipeline& operator=(const TChunkPipeline&) = delete;

    void Start()
    {
        Threads.emplace_back([this] { Reader(); });
        for (int32_t i = 0; i < WorkerCount; ++i)
            Threads.emplace_back([this, i] { Worker(i); });
    }

    // Cancels what is still in flight and waits for every thread.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Cancel = true;
        }
        RoomCv.notify_all();
        WorkCv.notify_all();
        for (std::thread& t : Threads)
            t.join();
        Threads.clear();
    }

    // The next chunk in order, once its worker is done with it; null after
    // the last one.
    std::shared_ptr<TChunk> NextDone()
    {
        std::unique_lock<std::mutex> guard(Lock);
        DoneCv.wait(guard, [this] { return !Chunks.empty() ? Chunks.front()->Done : ReaderDone; });
        return Chunks.empty() ? nullptr : Chunks.front()->Chunk;
    }

    // The chunk NextDone gave is written: its room goes to the next one.
    // From now on it is the pipeline's again: the caller no longer touches it.
    void Written()
    {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Spare.push_back(std::move(Chunks.front()));
            Chunks.pop_front();
        }
        RoomCv.notify_one();
    }

private:
    struct TSlot {
        std::shared_ptr<TChunk> Chunk;
        bool Taken = false;
        bool Done = false;
    };

    void Reader()
    {
        for (;;) {
            std::shared_ptr<TSlot> slot;
            {
                std::unique_lock<std::mutex> guard(Lock);
                RoomCv.wait(guard, [this] { return Cancel || static_cast<int32_t>(Chunks.size()) < MaxInFlight; });
                if (Cancel)
                    break;
                if (!Spare.empty()) {
                    slot = std::move(Spare.back());
                    Spare.pop_back();
                }
            }
            // A spare slot is no thread's but this one's until it is queued.
            if (slot) {
                slot->Taken = false;
                slot->Done = false;
                slot->Chunk->Clear();
            } else {
                slot = std::make_shared<TSlot>();
                slot->Chunk = std::make_shared<TChunk>();
            }
            const bool more = ReadChunk(*slot->Chunk);
            {
                std::lock_guard<std::mutex> guard(Lock);
                Chunks.push_back(slot);
                if (!more)
                    ReaderDone = true;
            }
            WorkCv.notify_one();
            if (!more)
                break;
        }
        DoneCv.notify_all();
    }

    void Worker(int32_t index)
    {
        for (;;) {
            std::shared_ptr<TSlot> slot;
            {
                std::unique_lock<std::mutex> guard(Lock);
                WorkCv.wait(guard, [this, &slot] {
                    if (Cancel)
                        return true;
                    for (auto& s : Chunks)
                        if (!s->Taken) {
                            slot = s;
                            return true;
                        }
                    return false;
                });
                if (Cancel)
                    return;
                slot->Taken = true;
            }
            WorkOn(index, *slot->Chunk);
            {
                std::lock_guard<std::mutex> guard(Lock);
                slot->Done = true;
            }
            DoneCv.notify_all();
        }
    }

    const int32_t WorkerCount;
    const int32_t MaxInFlight;
    std::function<bool(TChunk&)> ReadChunk;
    std::function<void(int32_t, TChunk&)> WorkOn;
    std::vector<std::thread> Threads;

    std::mutex Lock;
    std::condition_variable RoomCv;
    std::condition_variable WorkCv;
    std::condition_variable DoneCv;
    std::deque<std::shared_ptr<TSlot>> Chunks; // in order, not yet written
    std::vector<std::shared_ptr<TSlot>> Spare;   // written, to be filled again
    bool Cancel = false;
    bool ReaderDone = false;
};

} // namespace nax
