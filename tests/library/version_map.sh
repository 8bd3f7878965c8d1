# shellcheck shell=sh
# Sourced by the library's checks: reads the shared library's version map.
#
# map_entries MAP prints, in the map's order, a line for each node,
#   node NAME PARENT      (PARENT is - for the first node, which inherits none)
# and one for each call that a node exports,
#   call NAME NODE
# and fails, naming the line, on anything it does not take: C comments,
# the global: and local: sections, the wildcard of the local one.
map_entries() {
  awk -v map="$1" '
    function fail(what) {
      printf "%s:%d: %s\n", map, NR, what > "/dev/stderr"
      failed = 1
      exit 1
    }
    # The line without its comments, which may run over several lines.
    function uncommented(line,   out, at) {
      out = ""
      while (line != "") {
        if (in_comment) {
          at = index(line, "*/")
          if (at == 0) return out
          line = substr(line, at + 2)
          in_comment = 0
        } else {
          at = index(line, "/*")
          if (at == 0) return out line
          out = out substr(line, 1, at - 1) " "
          line = substr(line, at + 2)
          in_comment = 1
        }
      }
      return out
    }
    # The tokens, one at a time: a node opens with NAME {, its sections
    # follow as global: or local: and names each ended by ;, and it closes
    # with } and the node it inherits, if any, then ;.
    function take(word) {
      if (state == "outside") {
        if (word !~ /^[A-Za-z_][A-Za-z0-9_.]*$/) fail("a node name expected, not " word)
        node = word
        state = "opened"
      } else if (state == "opened") {
        if (word != "{") fail("{ expected after " node)
        state = "inside"
        section = ""
      } else if (state == "inside") {
        if (word == "global:" || word == "local:") {
          section = word
        } else if (word == "}") {
          state = "closed"
          parent = "-"
        } else if (section == "") {
          fail(word " outside global: and local:")
        } else if (word == ";") {
          fail("a ; with no name before it")
        } else if (section == "local:") {
          if (word != "*") fail("local: holds " word ", not *")
          state = "after_name"
        } else {
          if (word !~ /^[A-Za-z_][A-Za-z0-9_]*$/) fail(word " is no call")
          calls[++call_count] = word
          state = "after_name"
        }
      } else if (state == "after_name") {
        if (word != ";") fail("; expected after " calls[call_count])
        state = "inside"
      } else if (state == "closed") {
        if (word == ";") {
          close_node()
        } else if (parent == "-") {
          parent = word
        } else {
          fail("; expected after the node " node)
        }
      }
    }
    function close_node(   i) {
      print "node", node, parent
      for (i = 1; i <= call_count; ++i) print "call", calls[i], node
      call_count = 0
      state = "outside"
    }
    BEGIN { state = "outside" }
    {
      line = uncommented($0)
      gsub(/[{};]/, " & ", line)
      gsub(/:/, ": ", line)
      n = split(line, words, /[ \t]+/)
      for (i = 1; i <= n; ++i) if (words[i] != "") take(words[i])
    }
    END {
      if (failed) exit 1
      if (in_comment) fail("a comment that never ends")
      if (state != "outside") fail("the map ends inside the node " node)
    }
  ' "$1"
}
