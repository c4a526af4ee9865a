(function (name) {
  // The page's scripts and the bridge's own world share only the document. Both sides call
  // this at document start, before any page script runs: the first leaves a marked comment
  // in the document, the second takes it out again. From then on that comment, detached
  // and known to the two scripts alone, carries the events between them, where no page
  // listener can see them and no page script can send one. The document's own markup is
  // parsed before either side runs, so the marker carries a number drawn for this run of
  // the shell: a comment written into the page cannot be taken for it.
  const marker = 'velka-port:' + name + ':' + __TEMPLATE_port_nonce__
  const nodes = document.childNodes
  for (let i = 0; i < nodes.length; i++) {
    const node = nodes[i]
    if (node.nodeType === 8 && node.data === marker) {
      node.remove()
      return node
    }
  }
  const node = document.createComment(marker)
  document.appendChild(node)
  return node
})
