#pragma once
// One cell per thread for callbacks that carry no context: the engine's file callbacks find the
// object in use on their thread here. A lock guards the map, so threads may extract at once.
#include <map>
#include <memory>
#include <mutex>
#include <thread>

template <typename T>
class TlsMapClass
{
public:
    TlsMapClass() = default;
    virtual ~TlsMapClass() = default;
    TlsMapClass(const TlsMapClass&) = delete;
    TlsMapClass& operator=(const TlsMapClass&) = delete;

    // The calling thread's cell, empty on the thread's first call. Cells stay where they are, so
    // the reference remains valid while other threads add theirs.
    T& GetSlot()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        std::unique_ptr<T>& cell = m_cells[std::this_thread::get_id()];
        if (!cell)
        {
            cell = std::make_unique<T>();
        }
        return *cell;
    }

private:
    std::mutex m_lock;
    std::map<std::thread::id, std::unique_ptr<T>> m_cells;
};
