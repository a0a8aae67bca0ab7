// The stored rows a data set shows, in the order it shows them. While that is
// every stored row in stored order (a result just read, neither filtered,
// sorted nor edited) it is held as a count, not as a list of four bytes a row.
#pragma once

#include <cstddef>
#include <vector>

namespace lv {

class ViewRows {
public:
    std::size_t size() const { return m_listed ? m_rows.size() : m_count; }
    bool empty() const { return size() == 0; }
    // The stored row at a position.
    int operator[](std::size_t position) const
    {
        return m_listed ? m_rows[position] : int(position);
    }

    // Appends stored rows, as read: while they go on from the last one the
    // view stays a count.
    void append(const std::vector<int> &rows)
    {
        if (rows.empty())
            return;
        if (!m_listed && continues(rows)) {
            m_count += rows.size();
            return;
        }
        list().insert(m_rows.end(), rows.begin(), rows.end());
    }
    void insertAt(std::size_t position, int row)
    {
        list().insert(m_rows.begin() + std::ptrdiff_t(position), row);
    }
    void eraseAt(std::size_t position) { list().erase(m_rows.begin() + std::ptrdiff_t(position)); }
    // Takes `rows` as the view; every stored row in stored order goes back to
    // being a count.
    void assign(std::vector<int> rows, std::size_t storedRows)
    {
        bool all = rows.size() == storedRows;
        for (std::size_t i = 0; all && i < rows.size(); ++i)
            all = rows[i] == int(i);
        m_listed = !all;
        m_count = all ? rows.size() : 0;
        if (all) {
            m_rows.clear();
            m_rows.shrink_to_fit();
        } else {
            m_rows = std::move(rows);
        }
    }
    void clear()
    {
        m_rows.clear();
        m_rows.shrink_to_fit();
        m_count = 0;
        m_listed = false;
    }
    // The rows as a list, made from the count first if need be.
    std::vector<int> &list()
    {
        if (!m_listed) {
            m_rows.resize(m_count);
            for (std::size_t i = 0; i < m_count; ++i)
                m_rows[i] = int(i);
            m_count = 0;
            m_listed = true;
        }
        return m_rows;
    }

private:
    bool continues(const std::vector<int> &rows) const
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] != int(m_count + i))
                return false;
        return true;
    }

    bool m_listed = false;
    std::size_t m_count = 0; // while not listed: rows 0 .. m_count - 1
    std::vector<int> m_rows; // while listed
};

} // namespace lv
