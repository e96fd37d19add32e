// Sorts the rows of the report's tables of class "coltable sortable" when a
// header cell is clicked: numbers by value, other texts alphabetically;
// a second click on the same header reverses the order. Empty cells stay
// at the end. Row colours keep their alternation.
(function () {
  "use strict";

  var NUMBER = /^\s*[-+]?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?(\s|%|$)/;

  function cellText(row, column) {
    var cell = row.cells[column];
    return cell ? (cell.textContent || "").replace(/^\s+|\s+$/g, "") : "";
  }

  function isSortable(table) {
    var names = " " + table.className + " ";
    return names.indexOf(" coltable ") >= 0 && names.indexOf(" sortable ") >= 0;
  }

  // The first row that holds header cells; the rows after it are sorted.
  function headerRowIndex(table) {
    for (var i = 0; i < table.rows.length; i++) {
      if (table.rows[i].getElementsByTagName("th").length > 0)
        return i;
    }
    return -1;
  }

  function sortTable(table, header, column) {
    var first = headerRowIndex(table);
    var rows = [];
    var classes = [];
    for (var i = first + 1; i < table.rows.length; i++) {
      rows.push(table.rows[i]);
      classes.push(table.rows[i].className);
    }
    var numeric = true;
    var keys = rows.map(function (row, index) {
      var text = cellText(row, column);
      if (text !== "" && !NUMBER.test(text))
        numeric = false;
      return { row: row, text: text, index: index };
    });
    var descending = header.getAttribute("data-sort") === "ascending";
    keys.sort(function (a, b) {
      if (a.text === "" || b.text === "")
        return a.text === b.text ? a.index - b.index : (a.text === "" ? 1 : -1);
      var order;
      if (numeric)
        order = parseFloat(a.text) - parseFloat(b.text);
      else
        order = a.text.toLowerCase() < b.text.toLowerCase() ? -1 : (a.text.toLowerCase() > b.text.toLowerCase() ? 1 : 0);
      if (order === 0)
        return a.index - b.index;
      return descending ? -order : order;
    });
    var headers = table.getElementsByTagName("th");
    for (var h = 0; h < headers.length; h++) {
      headers[h].removeAttribute("data-sort");
      headers[h].className = headers[h].className.replace(/\s*sorted-(a|de)scending/g, "");
    }
    var state = descending ? "descending" : "ascending";
    header.setAttribute("data-sort", state);
    header.className += " sorted-" + state;
    for (var k = 0; k < keys.length; k++) {
      keys[k].row.parentNode.appendChild(keys[k].row);
      // The stripes belong to the positions, not to the rows.
      if (classes[k])
        keys[k].row.className = classes[k];
    }
  }

  function prepare(table) {
    var first = headerRowIndex(table);
    if (first < 0)
      return;
    var cells = table.rows[first].cells;
    for (var c = 0; c < cells.length; c++) {
      (function (header, column) {
        header.title = "Sort by this column";
        header.onclick = function () { sortTable(table, header, column); };
      })(cells[c], c);
    }
  }

  function prepareAll() {
    var tables = document.getElementsByTagName("table");
    for (var t = 0; t < tables.length; t++) {
      if (isSortable(tables[t]))
        prepare(tables[t]);
    }
  }

  if (document.readyState === "loading")
    document.addEventListener("DOMContentLoaded", prepareAll);
  else
    prepareAll();
})();
